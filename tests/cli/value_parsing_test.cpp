/*
 * Tests the text-to-value parsers the command line uses: right ascension in hours, declination in
 * degrees, bounded integers, bounded decimals, and the on/off word. Each parser returns whether it
 * accepted the text and writes the value through a reference. The tables pair each text with that
 * result and, when accepted, the expected value.
 */
#include "cli/value_parsing.h"

#include <gtest/gtest.h>

#include <string>

namespace qv2::cli {
namespace {

// value is only checked for cases where ok is true.
struct AngleCase {
    const char* text;
    bool ok;
    double value;
};

// Accepted hours are at least 0 and below 24. Minutes and seconds must be below 60, and every
// field needs digits. Leading spaces, letters, inf, nan and hexadecimal are refused.
TEST(ValueParsing, RightAscensionInDecimalOrSexagesimalHours) {
    const AngleCase cases[] = {
        {"5.5", true, 5.5},
        {"05:30:00", true, 5.5},
        {"05:30", true, 5.5},
        {"0", true, 0},
        {"23:59:59.5", true, 23 + 59 / 60.0 + 59.5 / 3600},
        {"0:00:30", true, 30 / 3600.0},
        {"24", false, 0},
        {"24:00:00", false, 0},
        {"-1", false, 0},
        {"5:60", false, 0},
        {"5:30:60", false, 0},
        {"5:30:", false, 0},
        {"5::", false, 0},
        {":30", false, 0},
        {"5:-3", false, 0},
        {"", false, 0},
        {"5h", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"0x1p3", false, 0},
        {" 5", false, 0},
    };
    for (const AngleCase& c : cases) {
        // The value starts at -99, so a parser that reports success without writing fails the
        // EXPECT_NEAR.
        double hours = -99;
        EXPECT_EQ(parseRightAscension(c.text, hours), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(hours, c.value, 1e-9) << c.text;
        }
    }
}

// The sign applies to the whole angle: -0:00:36 gives -(36/3600) = -0.01. The range is -90 to 90
// inclusive, and exponents and a doubled sign are refused.
TEST(ValueParsing, DeclinationSignAppliesToTheWholeAngle) {
    const AngleCase cases[] = {
        {"-12.5", true, -12.5},   {"-12:30:00", true, -12.5}, {"+5:07", true, 5 + 7 / 60.0},
        {"-00:30", true, -0.5},   {"-0:00:36", true, -0.01},  {"90", true, 90},
        {"-90:00:00", true, -90}, {"12.5", true, 12.5},       {"+12.5", true, 12.5},
        {"90.0001", false, 0},    {"-90:00:01", false, 0},    {"--5", false, 0},
        {"5:-30", false, 0},      {"1e3", false, 0},          {"", false, 0},
    };
    for (const AngleCase& c : cases) {
        double degrees = -99;
        EXPECT_EQ(parseDeclination(c.text, degrees), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(degrees, c.value, 1e-9) << c.text;
        }
    }
}

// Only plain decimal digits are accepted, with an optional minus and no plus. Both bounds are
// inclusive. A number too large to hold, such as the 20-digit case, is refused rather than
// wrapped.
TEST(ValueParsing, IntegersAreWholeDecimalNumbersInRange) {
    struct Case {
        const char* text;
        int64_t low, high;
        bool ok;
        int64_t value;
    };
    const Case cases[] = {
        {"0", 0, 255, true, 0},
        {"255", 0, 255, true, 255},
        {"256", 0, 255, false, 0},
        {"-1", 0, 255, false, 0},
        {"4294967295", 0, 4294967295, true, 4294967295},
        {"4294967296", 0, 4294967295, false, 0},
        {"99999999999999999999", 0, 4294967295, false, 0},
        {"+5", 0, 255, false, 0},
        {"5.0", 0, 255, false, 0},
        {"0x10", 0, 255, false, 0},
        {"", 0, 255, false, 0},
        {"12a", 0, 255, false, 0},
        {"-3", -5, 5, true, -3},
    };
    for (const Case& c : cases) {
        int64_t value = -99;
        EXPECT_EQ(parseInteger(c.text, c.low, c.high, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ValueParsing, DecimalsAndOnOff) {
    double value = 0;
    EXPECT_TRUE(parseDecimal("0", 0, 10, value));
    // parseDecimalAbove excludes its lower bound, so 0 fails while 0.25 passes.
    EXPECT_FALSE(parseDecimalAbove("0", 0, 10, value));
    EXPECT_TRUE(parseDecimalAbove("0.25", 0, 10, value));
    EXPECT_NEAR(value, 0.25, 1e-12);
    EXPECT_FALSE(parseDecimal("10.5", 0, 10, value));
    EXPECT_FALSE(parseDecimal("1e400", 0, 1e9, value));  // out of range for a double

    bool on = false;
    EXPECT_TRUE(parseOnOff("on", on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(parseOnOff("off", on));
    EXPECT_FALSE(on);
    // Only the exact lowercase words are accepted.
    EXPECT_FALSE(parseOnOff("ON", on));
    EXPECT_FALSE(parseOnOff("1", on));
}

}  // namespace
}  // namespace qv2::cli
