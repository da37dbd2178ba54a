// Fonts made from a dialog's font with a change (bigger, bold, underlined), as the dialogs'
// headings and the about dialog's link use them. Window thread.
#pragma once

#include <windows.h>

#include "ui/win32/owned_handles.h"

namespace qv2::ui::win32 {

struct FontChange {
    int height = 0;  // cell height in pixels at 96 dpi, scaled to the window's dpi; 0 keeps it
    int weight = 0;  // FW_BOLD and so on; 0 keeps it
    bool underline = false;
};

// The font `window` draws with (the system font when it has none) with `change` applied,
// for the dpi of `window`. The dialog's own font is the one its controls start with and the
// one the dialog manager rescales when the dpi changes.
OwnedFont deriveFont(HWND window, const FontChange& change);

// Gives `control` the font and redraws it; the control does not own the font.
void setControlFont(HWND control, const OwnedFont& font);

}  // namespace qv2::ui::win32
