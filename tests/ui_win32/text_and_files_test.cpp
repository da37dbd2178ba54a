// The face's small pure parts: UTF-8 to UTF-16 and back, the hidden option of the command
// line, and the BMP file the screenshot run writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/win32/bmp_file.h"
#include "ui/win32/command_line.h"
#include "ui/win32/wide_text.h"

namespace qv2::ui::win32 {
namespace {

TEST(WideText, KeepsEveryCharacterBothWaysAndMarksBrokenUtf8) {
    const std::string utf8 =
        "+12:34:56 \xC2\xB0 \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x94\xAD";  // ° ä € and a telescope
    const std::wstring wide = toWide(utf8);
    EXPECT_EQ(wide, L"+12:34:56 \u00B0 \u00E4 \u20AC \U0001F52D");
    EXPECT_EQ(toUtf8(wide), utf8);
    EXPECT_EQ(toWide(""), L"");
    EXPECT_EQ(toWide("a\xFF"
                     "b"),
              L"a\uFFFDb");
}

TEST(CommandLine, FindsTheScreenshotFileOnlyWhereItIsGiven) {
    struct Case {
        const wchar_t* commandLine;
        std::optional<std::wstring> file;
    };
    const Case cases[] = {
        {L"qv2-encoder.exe", std::nullopt},
        {L"", std::nullopt},
        {L"qv2-encoder.exe --demo-screenshot shot.bmp", L"shot.bmp"},
        {L"\"C:\\Program Files\\QV2-Encoder\\qv2-encoder.exe\" --demo-screenshot \"C:\\my pictures\\a "
         L"b.bmp\"",
         L"C:\\my pictures\\a b.bmp"},
        {L"qv2-encoder.exe COM3 --demo-screenshot Z:\\tmp\\shot.bmp", L"Z:\\tmp\\shot.bmp"},
        {L"qv2-encoder.exe --demo-screenshot", std::nullopt},
        {L"qv2-encoder.exe --demo-screenshot \"\"", std::nullopt},
        {L"qv2-encoder.exe --demo-screenshot=shot.bmp", std::nullopt},
        {L"qv2-encoder.exe --DEMO-SCREENSHOT shot.bmp", std::nullopt},
        // The program's own name is not an option.
        {L"--demo-screenshot shot.bmp", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(demoScreenshotFile(c.commandLine), c.file) << toUtf8(c.commandLine);
    }
}

uint32_t read32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST(BmpFile, StoresRowsBottomUpInBlueGreenRedPaddedToFourBytes) {
    // 3 x 2 pixels, top row first, 4 bytes each: blue, green, red, unused.
    const std::vector<uint8_t> pixels = {
        1,  2,  3,  0, 4,  5,  6,  0, 7,  8,  9,  0,  // top
        10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0,  // bottom
    };
    const std::vector<uint8_t> file = encodeBmp24(3, 2, pixels);
    constexpr size_t kPixelsAt = 54;
    constexpr size_t kRowSize = 12;  // 9 bytes of pixels and 3 of padding
    ASSERT_EQ(file.size(), kPixelsAt + 2 * kRowSize);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(read32(file, 2), file.size());
    EXPECT_EQ(read32(file, 10), kPixelsAt);
    EXPECT_EQ(read32(file, 18), 3u);  // width
    EXPECT_EQ(read32(file, 22), 2u);  // height, positive: bottom row first
    EXPECT_EQ(file[28], 24);          // bits per pixel
    EXPECT_EQ(read32(file, 34), 2 * kRowSize);

    const std::vector<uint8_t> rows(file.begin() + kPixelsAt, file.end());
    const std::vector<uint8_t> expected = {
        10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0,  // bottom
        1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,  // top
    };
    EXPECT_EQ(rows, expected);
}

TEST(BmpFile, RefusesAnEmptySizeAndTooFewPixels) {
    const std::vector<uint8_t> pixels(4 * 4, 0);
    EXPECT_TRUE(encodeBmp24(0, 4, pixels).empty());
    EXPECT_TRUE(encodeBmp24(4, -1, pixels).empty());
    EXPECT_TRUE(encodeBmp24(3, 2, pixels).empty());
    EXPECT_FALSE(encodeBmp24(2, 2, pixels).empty());
}

}  // namespace
}  // namespace qv2::ui::win32
