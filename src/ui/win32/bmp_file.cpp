#include "ui/win32/bmp_file.h"

namespace qv2::ui::win32 {

namespace {

// File header (14 bytes) and BITMAPINFOHEADER (40 bytes), all little-endian:
//   0 'BM' | 2 file size u32 | 6 reserved u32 | 10 offset of the pixels u32
//  14 header size u32 = 40 | 18 width i32 | 22 height i32 (positive: bottom-up) | 26 planes u16 = 1
//  28 bits per pixel u16 = 24 | 30 compression u32 = 0 | 34 pixel bytes u32 | 38 x, 42 y pixels
//     per metre i32 | 46 colours used u32 | 50 important colours u32
constexpr size_t kHeadersSize = 54;
constexpr int32_t kPixelsPerMetreAt96Dpi = 3780;
constexpr size_t kSourceBytesPerPixel = 4;
constexpr size_t kBytesPerPixel = 3;

void put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    put16(out, at, value & 0xFFFF);
    put16(out, at + 2, value >> 16);
}

}  // namespace

std::vector<uint8_t> encodeBmp24(int32_t width, int32_t height, std::span<const uint8_t> pixels) {
    if (width <= 0 || height <= 0) return {};
    const size_t columns = static_cast<size_t>(width);
    const size_t rows = static_cast<size_t>(height);
    if (pixels.size() / kSourceBytesPerPixel / columns < rows) return {};
    const size_t rowSize = (columns * kBytesPerPixel + 3) / 4 * 4;
    const size_t pixelBytes = rowSize * rows;

    std::vector<uint8_t> file(kHeadersSize + pixelBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, static_cast<uint32_t>(file.size()));
    put32(file, 10, kHeadersSize);
    put32(file, 14, 40);
    put32(file, 18, static_cast<uint32_t>(width));
    put32(file, 22, static_cast<uint32_t>(height));
    put16(file, 26, 1);
    put16(file, 28, 24);
    put32(file, 34, static_cast<uint32_t>(pixelBytes));
    put32(file, 38, kPixelsPerMetreAt96Dpi);
    put32(file, 42, kPixelsPerMetreAt96Dpi);

    for (size_t row = 0; row < rows; ++row) {
        const uint8_t* source = pixels.data() + (rows - 1 - row) * columns * kSourceBytesPerPixel;
        uint8_t* target = file.data() + kHeadersSize + row * rowSize;
        for (size_t column = 0; column < columns; ++column) {
            target[column * kBytesPerPixel] = source[column * kSourceBytesPerPixel];
            target[column * kBytesPerPixel + 1] = source[column * kSourceBytesPerPixel + 1];
            target[column * kBytesPerPixel + 2] = source[column * kSourceBytesPerPixel + 2];
        }
    }
    return file;
}

}  // namespace qv2::ui::win32
