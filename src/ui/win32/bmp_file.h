// A picture as a Windows bitmap file (BMP, 24 bits per pixel), the simplest format every
// image tool reads. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv2::ui::win32 {

// `pixels` holds width x height pixels of 4 bytes (blue, green, red, unused), top row first,
// as a 32-bit top-down DIB section stores them. Returns the file's bytes: the headers, then
// the rows bottom row first, each padded to a multiple of 4 bytes. Empty for a size of 0 or
// too few pixels.
std::vector<uint8_t> encodeBmp24(int32_t width, int32_t height, std::span<const uint8_t> pixels);

}  // namespace qv2::ui::win32
