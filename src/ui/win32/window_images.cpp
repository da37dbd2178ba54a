#include "ui/win32/window_images.h"

#include <commctrl.h>

#include <iterator>
#include <utility>

#include "ui/control_ids.h"
#include "ui/win32/resource_ids.h"

namespace qv2::ui::win32 {

namespace {

constexpr int kArrowSize = 16;  // pixels at 96 dpi

struct ArrowButton {
    int bitmap;
    ControlId button;
};

// East sits left of the pad and west right of it.
constexpr ArrowButton kArrowButtons[4] = {
    {QV2_BITMAP_ARROW_UP, main_window::kNorth},
    {QV2_BITMAP_ARROW_DOWN, main_window::kSouth},
    {QV2_BITMAP_ARROW_LEFT, main_window::kEast},
    {QV2_BITMAP_ARROW_RIGHT, main_window::kWest},
};

// A button's image list holds one image per push-button state (PBS_NORMAL 1 to
// PBS_STYLUSHOT 6), in that order; the fourth is PBS_DISABLED.
constexpr int kButtonStates = 6;
constexpr int kDisabledState = 4;

HANDLE loadImage(HINSTANCE instance, int id, UINT type, int size) {
    return LoadImageW(instance, MAKEINTRESOURCEW(id), type, size, size, LR_DEFAULTCOLOR);
}

// The monochrome arrow (black triangle, white ground) in `ink` on black: with the arrow
// itself as mask (white is transparent) this is a masked image-list entry.
OwnedBitmap inkedArrow(HBITMAP arrow, int size, COLORREF ink) {
    HDC screen = GetDC(nullptr);
    OwnedBitmap inked(CreateCompatibleBitmap(screen, size, size));
    HDC source = CreateCompatibleDC(screen);
    HDC target = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ previousSource = SelectObject(source, arrow);
    HGDIOBJ previousTarget = SelectObject(target, inked.get());
    // A monochrome source takes the target's text colour for its 0 bits, the background colour
    // for its 1 bits.
    SetTextColor(target, ink);
    SetBkColor(target, RGB(0, 0, 0));
    BitBlt(target, 0, 0, size, size, source, 0, 0, SRCCOPY);
    SelectObject(source, previousSource);
    SelectObject(target, previousTarget);
    DeleteDC(source);
    DeleteDC(target);
    return inked;
}

OwnedImageList arrowImageList(HBITMAP arrow, int size) {
    OwnedImageList list(ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, kButtonStates, 0));
    if (!list) return list;
    const OwnedBitmap normal = inkedArrow(arrow, size, GetSysColor(COLOR_BTNTEXT));
    const OwnedBitmap disabled = inkedArrow(arrow, size, GetSysColor(COLOR_GRAYTEXT));
    for (int state = 1; state <= kButtonStates; ++state) {
        ImageList_Add(list.get(), state == kDisabledState ? disabled.get() : normal.get(), arrow);
    }
    return list;
}

}  // namespace

void WindowImages::apply(HINSTANCE instance, HWND window) {
    const UINT dpi = GetDpiForWindow(window);
    const int arrowSize = MulDiv(kArrowSize, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
    for (size_t i = 0; i < std::size(kArrowButtons); ++i) {
        OwnedBitmap arrow(
            static_cast<HBITMAP>(loadImage(instance, kArrowButtons[i].bitmap, IMAGE_BITMAP, arrowSize)));
        OwnedImageList list = arrowImageList(arrow.get(), arrowSize);
        HWND button = GetDlgItem(window, kArrowButtons[i].button);
        SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(arrow.get()));
        BUTTON_IMAGELIST images = {list.get(), {}, BUTTON_IMAGELIST_ALIGN_CENTER};
        SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
        arrows_[i] = std::move(arrow);
        arrowLists_[i] = std::move(list);
    }

    OwnedIcon switcherIcon(static_cast<HICON>(
        loadImage(instance, QV2_ICON_PROGRAM, IMAGE_ICON, GetSystemMetricsForDpi(SM_CXICON, dpi))));
    OwnedIcon captionIcon(static_cast<HICON>(
        loadImage(instance, QV2_ICON_PROGRAM, IMAGE_ICON, GetSystemMetricsForDpi(SM_CXSMICON, dpi))));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(switcherIcon.get()));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(captionIcon.get()));
    switcherIcon_ = std::move(switcherIcon);
    captionIcon_ = std::move(captionIcon);
}

void WindowImages::release() {
    for (OwnedBitmap& arrow : arrows_) arrow.reset();
    for (OwnedImageList& list : arrowLists_) list.reset();
    switcherIcon_.reset();
    captionIcon_.reset();
}

}  // namespace qv2::ui::win32
