// The main window's images, loaded from the program's resources at the window's dpi: the four
// arrows of the direction pad (16 x 16 at 96 dpi, scaled with it) and the program icon in the
// sizes the title bar and the task switcher ask for. The window does not own what it is
// given; this does, and lets go of it after the window is gone. Window thread.
//
// Each arrow button gets its monochrome bitmap (BM_SETIMAGE) and, drawn in its place by the
// themed buttons, an image list made from it: the triangle in the button text colour (grey
// while disabled) on a transparent ground, so that no white square shows on the button face.
#pragma once

#include <windows.h>

#include "ui/win32/owned_handles.h"

namespace qv2::ui::win32 {

class WindowImages {
public:
    // Loads the images for the dpi of `window` and gives them to it: the arrows to the pad's
    // buttons, the icon to the window (WM_SETICON). The earlier ones are let go only after
    // their replacements are in place.
    void apply(HINSTANCE instance, HWND window);
    void release();

private:
    OwnedBitmap arrows_[4];
    OwnedImageList arrowLists_[4];
    OwnedIcon switcherIcon_;
    OwnedIcon captionIcon_;
};

}  // namespace qv2::ui::win32
