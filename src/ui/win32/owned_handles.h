// Owners of the GDI objects, icons and image lists the desktop program makes (fonts, button
// images, window icons): each is released exactly once, when its owner lets go of it. Window thread.
#pragma once

// The other Windows headers build on windows.h.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <utility>

namespace qv2::ui::win32 {

template <typename Handle, BOOL(WINAPI* release)(Handle)>
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(Handle handle) : handle_(handle) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset(Handle handle = nullptr) {
        if (handle_ != nullptr) release(handle_);
        handle_ = handle;
    }

private:
    Handle handle_ = nullptr;
};

namespace detail {
inline BOOL WINAPI deleteGdiObject(HGDIOBJ object) {
    return DeleteObject(object);
}
inline BOOL WINAPI deleteFont(HFONT font) {
    return deleteGdiObject(font);
}
inline BOOL WINAPI deleteBitmap(HBITMAP bitmap) {
    return deleteGdiObject(bitmap);
}
inline BOOL WINAPI destroyIcon(HICON icon) {
    return DestroyIcon(icon);
}
inline BOOL WINAPI destroyImageList(HIMAGELIST list) {
    return ImageList_Destroy(list);
}
}  // namespace detail

using OwnedFont = OwnedHandle<HFONT, detail::deleteFont>;
using OwnedBitmap = OwnedHandle<HBITMAP, detail::deleteBitmap>;
using OwnedIcon = OwnedHandle<HICON, detail::destroyIcon>;
using OwnedImageList = OwnedHandle<HIMAGELIST, detail::destroyImageList>;

}  // namespace qv2::ui::win32
