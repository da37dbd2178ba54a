/*
 * Captures a window's rectangle of the screen and saves it as a 24-bit BMP file. saveWindowPicture
 * reads the window's frame and makes a top-down 32-bit DIB section of that size. It selects the
 * DIB into a memory DC and copies the screen area into it, then passes the raw pixels to
 * encodeBmp24 and writes the result with writeFile. Each failure returns false with a short reason
 * in `problem`.
 */
#include "ui/win32/window_picture.h"

#include <cstdint>
#include <span>
#include <vector>

#include "ui/win32/bmp_file.h"
#include "ui/win32/owned_handles.h"

namespace qv2::ui::win32 {

namespace {

constexpr int kBitsPerPixel = 32;

// Creates or truncates the file, and succeeds only when every byte was written and the handle
// closed cleanly.
bool writeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
        written == bytes.size();
    // CloseHandle runs before `ok` is tested, so the handle is closed on a failed write too.
    return CloseHandle(file) != FALSE && ok;
}

}  // namespace

bool saveWindowPicture(HWND window, const std::wstring& path, std::string& problem) {
    RECT frame = {};
    // Empty or inverted rectangles stop here, so width and height below are at least 1.
    if (!GetWindowRect(window, &frame) || frame.right <= frame.left || frame.bottom <= frame.top) {
        problem = "the window has no size";
        return false;
    }
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;

    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down: row 0 in `bits` is the window's top row, in the
    // order the encoder is given it.
    format.bmiHeader.biHeight = -height;  // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = kBitsPerPixel;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // Both the DIB and the DC are made against the screen. The bitmap is freed by OwnedBitmap,
    // while the DC is deleted by hand on every path.
    OwnedBitmap canvas(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    HDC memory = CreateCompatibleDC(nullptr);
    if (!canvas || memory == nullptr) {
        if (memory != nullptr) DeleteDC(memory);
        problem = "no memory for the picture";
        return false;
    }
    HGDIOBJ previous = SelectObject(memory, canvas.get());
    // From the screen, where the frame is drawn too (by the desktop window manager on Windows,
    // by Wine itself under Wine); Wine's PrintWindow paints no child controls.
    HDC screen = GetDC(nullptr);
    const bool copied = screen != nullptr && BitBlt(memory, 0, 0, width, height, screen, frame.left,
                                                    frame.top, SRCCOPY | CAPTUREBLT);
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    // GdiFlush makes sure the copy has reached the DIB before its bits are read through `bits`.
    // The old object goes back into the DC before it is deleted.
    GdiFlush();
    SelectObject(memory, previous);
    DeleteDC(memory);
    if (!copied) {
        problem = "the screen could not be read";
        return false;
    }

    // 32-bit rows need no padding, so the size is plain width x height x 4: a 200 x 100 window
    // gives 80000 bytes. The size_t arithmetic keeps the product from overflowing int.
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * kBitsPerPixel / 8;
    const std::vector<uint8_t> file =
        encodeBmp24(width, height, std::span<const uint8_t>(static_cast<const uint8_t*>(bits), size));
    if (!writeFile(path, file)) {
        problem = "the file cannot be written";
        return false;
    }
    return true;
}

}  // namespace qv2::ui::win32
