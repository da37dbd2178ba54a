/*
 * Gives the about link label its hand cursor through a comctl32 subclass, and answers its
 * WM_CTLCOLORSTATIC with the hot-light text colour over a hollow background.
 */
#include "ui/win32/link_label.h"

#include <commctrl.h>

namespace qv2::ui::win32 {

namespace {

constexpr UINT_PTR kHandCursorSubclass = 1;

LRESULT CALLBACK handCursorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR) {
    switch (message) {
        case WM_SETCURSOR:
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        case WM_NCDESTROY:
            // The subclass takes itself off as the label is destroyed, so it never outlives the
            // label.
            RemoveWindowSubclass(window, handCursorProc, kHandCursorSubclass);
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

void giveHandCursor(HWND label) {
    if (label != nullptr) SetWindowSubclass(label, handCursorProc, kHandCursorSubclass, 0);
}

INT_PTR linkLabelColours(HDC dc) {
    SetTextColor(dc, GetSysColor(COLOR_HOTLIGHT));
    SetBkMode(dc, TRANSPARENT);
    // A hollow brush together with the transparent mode leaves the dialog's own background showing
    // behind the text.
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
}

}  // namespace qv2::ui::win32
