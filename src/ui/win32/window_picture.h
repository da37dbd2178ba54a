// A picture of a window as it stands on the screen, frame and title bar included, saved as a
// 24-bit BMP file; for the scripted screenshot run. Whatever covers the window is in the
// picture too. Window thread of that window.
#pragma once

#include <windows.h>

#include <string>

namespace qv2::ui::win32 {

// Copies the window's rectangle of the screen and writes it to `path`. On failure returns
// false with `problem` saying what went wrong.
bool saveWindowPicture(HWND window, const std::wstring& path, std::string& problem);

}  // namespace qv2::ui::win32
