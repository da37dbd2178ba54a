// The about dialog's web link: a static label (SS_NOTIFY, so that a click reaches the dialog
// as STN_CLICKED) drawn in the system's hot-light colour on the dialog's own background, with
// the hand cursor over it. Window thread.
#pragma once

#include <windows.h>

namespace qv2::ui::win32 {

// Shows the hand cursor over `label` until it is destroyed.
void giveHandCursor(HWND label);

// The dialog's answer to WM_CTLCOLORSTATIC for the link label: sets up `dc` and returns the
// background brush (a hollow one).
INT_PTR linkLabelColours(HDC dc);

}  // namespace qv2::ui::win32
