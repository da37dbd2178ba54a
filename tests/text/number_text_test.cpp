#include "text/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qv2 {
namespace {

using namespace std::string_literals;

// Every case writes into a buffer of kImageSize bytes pre-filled with '#', telling the routine
// a size of at most that, and compares the whole buffer: bytes the routine must not touch
// (before the start index, past the size it was given) stay '#'.
constexpr size_t kImageSize = 16;

struct Buffer {
    char bytes[kImageSize];
    Buffer() { std::memset(bytes, '#', sizeof bytes); }
    std::string image() const { return std::string(bytes, sizeof bytes); }
};

// The expected buffer: the given bytes (NULs included), then '#' up to kImageSize.
std::string image(std::string written) {
    written.resize(kImageSize, '#');
    return written;
}

struct CopyTextCase {
    const char* source;
    uint32_t start;
    uint32_t size;
    std::string expected;
    uint32_t result;
};

TEST(CopyText, CopiesWhatFitsAndTerminates) {
    const CopyTextCase cases[] = {
        {"HELLO", 0, 16, "HELLO\0"s, 5},
        {"HELLO", 0, 4, "HEL\0"s, 3},
        {"HELLO", 5, 6, "#####\0"s, 5},  // room for the NUL only
        {"HELLO", 2, 16, "##HELLO\0"s, 7},
        {"", 0, 16, "\0"s, 0},
        {"HELLO", 0, 0, "", 0},  // no room at all: nothing written
        {"HELLO", 6, 6, "", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " start " << c.start << " size " << c.size);
        Buffer buf;
        EXPECT_EQ(copyText(buf.bytes, c.start, c.size, c.source), c.result);
        EXPECT_EQ(buf.image(), image(c.expected));
    }
}

struct AppendHexCase {
    uint32_t value;
    uint32_t start;
    uint32_t size;
    std::string expected;
    uint32_t result;
};

TEST(AppendHexReversed, WritesEightDigitsLeastSignificantFirst) {
    const AppendHexCase cases[] = {
        {0xDEADBEEF, 0, 16, "FEEBDAED\0"s, 8},
        {0, 0, 16, "00000000\0"s, 8},
        {0x1A2B, 0, 16, "B2A10000\0"s, 8},
        {0x1A2B, 2, 6, "##B2A\0"s, 5},
        {0xDEADBEEF, 3, 12, "###FEEBDAED\0"s, 11},  // exactly fits
        {0xDEADBEEF, 5, 6, "#####\0"s, 5},
        {0xDEADBEEF, 6, 6, "", 6},
        {0xDEADBEEF, 0, 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.value << std::dec << " start " << c.start << " size " << c.size);
        Buffer buf;
        EXPECT_EQ(appendHexReversed(buf.bytes, c.start, c.size, c.value), c.result);
        EXPECT_EQ(buf.image(), image(c.expected));
    }
}

// writeTwoDigits and writeThreeDigits share the rule that the NUL follows only when it falls
// before the buffer's last byte.
struct DigitsCase {
    uint32_t value;
    uint32_t size;
    uint32_t start;
    std::string expected;
    uint32_t result;
};

TEST(WriteTwoDigits, CapsAt99AndTruncatesAtTheReservedByte) {
    // clang-format off
    const DigitsCase cases[] = {
        {7, 16, 0, "07\0"s, 2},
        {42, 16, 0, "42\0"s, 2},
        {100, 16, 0, "99\0"s, 2},
        {UINT32_MAX, 16, 0, "99\0"s, 2},
        {42, 16, 4, "####42\0"s, 6},
        {42, 4, 0, "42\0"s, 2},
        {42, 3, 0, "42", 2},  // the NUL would take the last byte
        {42, 2, 0, "4", 1},
        {42, 1, 0, "", 0},
        {42, 0, 0, "", 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " size " << c.size << " start " << c.start);
        Buffer buf;
        EXPECT_EQ(writeTwoDigits(buf.bytes, c.size, c.start, c.value), c.result);
        EXPECT_EQ(buf.image(), image(c.expected));
    }
}

TEST(WriteThreeDigits, DropsAZeroHundredsDigitAndCapsAt999) {
    // clang-format off
    const DigitsCase cases[] = {
        {0, 16, 0, "00\0"s, 2},
        {5, 16, 0, "05\0"s, 2},
        {99, 16, 0, "99\0"s, 2},
        {100, 16, 0, "100\0"s, 3},
        {123, 16, 0, "123\0"s, 3},
        {999, 16, 0, "999\0"s, 3},
        {1000, 16, 0, "999\0"s, 3},
        {UINT32_MAX, 16, 0, "999\0"s, 3},
        {123, 16, 2, "##123\0"s, 5},
        {123, 4, 0, "123", 3},
        {123, 3, 0, "12", 2},
        {123, 2, 0, "1", 1},
        {123, 1, 0, "", 0},
        {5, 3, 0, "05", 2},
        {123, 0, 0, "", 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " size " << c.size << " start " << c.start);
        Buffer buf;
        EXPECT_EQ(writeThreeDigits(buf.bytes, c.size, c.start, c.value), c.result);
        EXPECT_EQ(buf.image(), image(c.expected));
    }
}

struct DmsCase {
    int32_t seconds;
    uint32_t size;
    uint32_t start;
    char separator1;
    char separator2;
    std::string expected;
    uint32_t result;
};

TEST(FormatDms, WritesSignDegreesMinutesSeconds) {
    const DmsCase cases[] = {
        {0, 16, 0, ':', ':', "+00:00:00\0"s, 9},
        {-1, 16, 0, ':', ':', "-00:00:01\0"s, 9},
        {45296, 16, 0, ':', ':', "+12:34:56\0"s, 9},
        {-45296, 16, 0, ':', ':', "-12:34:56\0"s, 9},
        {442861, 16, 0, ':', ':', "+123:01:01\0"s, 10},
        {1295999, 16, 0, ':', ':', "+359:59:59\0"s, 10},
        // 1000 degrees and more show as 999; minutes and seconds still come from the remainder.
        {3603661, 16, 0, ':', ':', "+999:01:01\0"s, 10},
        {INT32_MAX, 16, 0, ':', ':', "+999:14:07\0"s, 10},
        // The smallest value, whose negation does not exist as int32: 2147483648 s.
        {INT32_MIN, 16, 0, ':', ':', "-999:14:08\0"s, 10},
        {45296, 16, 3, 'h', 'm', "###+12h34m56\0"s, 12},
        // Truncation at the reserved last byte.
        {45296, 10, 0, ':', ':', "+12:34:56\0"s, 9},
        {45296, 9, 0, ':', ':', "+12:34:5\0"s, 8},
        {45296, 7, 0, ':', ':', "+12:34\0"s, 6},
        {45296, 5, 0, ':', ':', "+12:\0"s, 4},
        {45296, 2, 0, ':', ':', "+\0"s, 1},
        {1295999, 4, 0, ':', ':', "+35\0"s, 3},
        // No room for the sign and its NUL: a NUL where it fits, nothing past the buffer.
        {45296, 1, 0, ':', ':', "\0"s, 0},
        {45296, 6, 5, ':', ':', "#####\0"s, 5},
        {45296, 0, 0, ':', ':', "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " size " << c.size << " start " << c.start);
        Buffer buf;
        EXPECT_EQ(formatDms(buf.bytes, c.size, c.start, c.seconds, c.separator1, c.separator2), c.result);
        EXPECT_EQ(buf.image(), image(c.expected));
    }
}

TEST(CountsToTenthArcsec, ScalesInUnsigned64BitArithmetic) {
    struct Case {
        uint64_t count;
        uint64_t countsPerRev;
        uint32_t expected;
    };
    const Case cases[] = {
        {16777216, 33554432, 6480000},  // half a revolution
        {12345, 33554432, 4768},        // truncated, not rounded
        {33554432, 33554432, 12960000},
        {0, 33554432, 0},
        {12345, 0, 0},
        {UINT64_MAX, 0, 0},
        {331, 1, 4289760000u},  // the largest whole multiple that fits 32 bits
        {332, 1, 7752704},      // only the low 32 bits of 4302720000
        // The product wraps modulo 2^64 before dividing: 2^50 * 12960000 = 2^58 (mod 2^64).
        {uint64_t{1} << 50, uint64_t{1} << 40, 262144},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countsToTenthArcsec(c.count, c.countsPerRev), c.expected)
            << c.count << " / " << c.countsPerRev;
    }
}

}  // namespace
}  // namespace qv2
