/*
 * Makes a changed copy of a window's current font and gives it to controls. The font's description
 * is read, its height, weight and underline are adjusted, and a new owned font is made from it.
 */
#include "ui/win32/control_font.h"

namespace qv2::ui::win32 {

namespace {
constexpr int kDesignDpi = USER_DEFAULT_SCREEN_DPI;  // 96: the dpi the heights are given for
}

OwnedFont deriveFont(HWND window, const FontChange& change) {
    if (window == nullptr) return {};
    auto current = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (current == nullptr) current = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    LOGFONTW font = {};
    if (GetObjectW(current, sizeof(font), &font) != sizeof(font)) return {};
    if (change.height != 0) {
        const UINT dpi = GetDpiForWindow(window);
        // Scales the 96-dpi height to the window: height 20 at 144 dpi gives 30, and a dpi of 0
        // keeps 20.
        font.lfHeight = MulDiv(change.height, dpi != 0 ? static_cast<int>(dpi) : kDesignDpi, kDesignDpi);
    }
    if (change.weight != 0) font.lfWeight = change.weight;
    // Unlike height and weight, underline is always taken from change, so a false value removes an
    // underline the base font had.
    font.lfUnderline = change.underline ? TRUE : FALSE;
    return OwnedFont(CreateFontIndirectW(&font));
}

void setControlFont(HWND control, const OwnedFont& font) {
    if (control != nullptr && font)
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
}

}  // namespace qv2::ui::win32
