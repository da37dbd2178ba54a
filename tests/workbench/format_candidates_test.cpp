// Candidate formats and the bit counts the operator types, and the score's parts on runs of
// known shape.
#include "workbench/format_candidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "workbench/format_score.h"

namespace qv2::workbench {
namespace {

// Each entry is three counts joined by slashes, and entries are split by commas. Blank text is an
// empty list. Spaces may sit beside a comma but not inside an entry, and a trailing comma fails.
// 1/0/0 passes while 0/0/0 fails, so the first count must be at least 1; 32 is accepted in every
// place, while 33 or 300 fails.
TEST(BitCountsText, ParsesListsAndRefusesMistakes) {
    const struct {
        const char* text;
        std::vector<BitCounts> expected;
        bool ok;
    } rows[] = {
        {"", {}, true},
        {"  ", {}, true},
        {"24/12/0", {{24, 12, 0}}, true},
        {"24/12/0, 17/0/1 ,32/32/32", {{24, 12, 0}, {17, 0, 1}, {32, 32, 32}}, true},
        {"1/0/0", {{1, 0, 0}}, true},
        {"0/0/0", {}, false},
        {"33/0/0", {}, false},
        {"24/33/0", {}, false},
        {"24/12", {}, false},
        {"24/12/0/1", {}, false},
        {"24/-1/0", {}, false},
        {"24/12/0,", {}, false},
        {"24 /12/0", {}, false},
        {"x/1/2", {}, false},
        {"300/0/0", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::string error;
        const auto parsed = parseBitCounts(row.text, error);
        // A fatal assertion ends the test at the first row whose success differs from the expected
        // one, and the streamed error shows why the parser refused it.
        ASSERT_EQ(parsed.has_value(), row.ok) << error;
        if (row.ok) {
            EXPECT_EQ(*parsed, row.expected);
        } else {
            // Every refusal must explain itself, since the operator typed the text.
            EXPECT_FALSE(error.empty());
        }
    }
}

// Only the two low flag bits change: 0x06 keeps its 0x04 bit and takes each coding 0 to 3, giving
// 0x04 to 0x07. The extra 24/12/0 repeats the current counts and 23/0/1 is given twice, yet each
// distinct set of counts yields one group of four, with the current counts' group first.
TEST(CandidateFormats, TriesEveryCodingForEachDistinctBitCountKeepingOtherFlagBits) {
    const AxisFormat current{0x06, 24, 12, 0};  // Gray plus the bit the window does not show
    const auto candidates = candidateFormats(current, {{24, 12, 0}, {23, 0, 1}, {23, 0, 1}});
    const std::vector<AxisFormat> expected{
        {0x04, 24, 12, 0}, {0x05, 24, 12, 0}, {0x06, 24, 12, 0}, {0x07, 24, 12, 0},
        {0x04, 23, 0, 1},  {0x05, 23, 0, 1},  {0x06, 23, 0, 1},  {0x07, 23, 0, 1},
    };
    EXPECT_EQ(candidates, expected);
}

TEST(AxisPart, ReplacesOneAxisAndLeavesTheOther) {
    EncoderFormat f;
    f.raFlags = 1;
    f.decFlags = 2;
    // The result's RA part equals f's while its Dec part holds the given one, and sameFormat sees
    // the difference.
    const EncoderFormat g = withAxisPart(f, SearchAxis::Dec, {3, 20, 4, 2});
    EXPECT_EQ(axisPart(g, SearchAxis::Ra), axisPart(f, SearchAxis::Ra));
    EXPECT_EQ(axisPart(g, SearchAxis::Dec), (AxisFormat{3, 20, 4, 2}));
    EXPECT_FALSE(sameFormat(f, g));
}

// Readings every 20 ms of a count that moves `countsPerSecond` from `start`, through `shape`.
std::vector<AxisReading> line(double countsPerSecond, int bits, uint32_t (*shape)(int64_t, int),
                              double start = 5000.0) {
    // Sixty readings from 1 s onward give 59 steps of 20 ms. At 300 arcsec/s on 24 bits the count
    // grows by about 77.7 per step, and floor keeps each count whole, so steps are 77 or 78.
    std::vector<AxisReading> readings;
    for (int i = 0; i < 60; ++i) {
        const int64_t micros = 1'000'000 + i * 20'000;
        const auto count = static_cast<int64_t>(std::floor(start + countsPerSecond * i * 0.02));
        readings.push_back({micros, shape(count, bits)});
    }
    return readings;
}

TEST(ScoreReadings, EachPartAnswersTheFaultItIsFor) {
    // 24 bits: 12.94 counts per arcsecond; 300 arcsec/s commanded.
    const double countsPerArcsec = std::ldexp(1.0, 24) / 1296000.0;
    const double rate = 300.0;
    auto plain = [](int64_t c, int bits) { return static_cast<uint32_t>(c & ((int64_t{1} << bits) - 1)); };
    auto mirrored = [](int64_t c, int bits) {
        // Negating before the mask makes the count fall as time runs: 5000 at 24 bits reads
        // 16772216, and the next reading is 77 or 78 less.
        return static_cast<uint32_t>(-c & ((int64_t{1} << bits) - 1));
    };
    auto stuck = [](int64_t, int) { return uint32_t{77}; };
    auto erratic = [](int64_t c, int bits) {
        // Binary counts Gray-decoded, as a wrong Gray setting reads them.
        uint64_t value = static_cast<uint64_t>(c);
        // Each pass XORs in the value shifted by 1, 2, 4 and so on up to 32, folding every higher
        // bit into the lower ones, so neighbouring counts can land far apart.
        for (int shift = 1; shift < 64; shift <<= 1) value ^= value >> shift;
        return static_cast<uint32_t>(value & ((uint64_t{1} << bits) - 1));
    };
    const struct {
        const char* name;
        std::vector<AxisReading> readings;
        int bits;
        int lowest;
        int highest;
    } rows[] = {
        {"follows the motion", line(rate * countsPerArcsec, 24, plain), 24, 100, 100},
        {"runs the other way", line(rate * countsPerArcsec, 24, mirrored), 24, 95, 95},
        {"twice the rate", line(2 * rate * countsPerArcsec, 24, plain), 24, 75, 75},
        {"stands still", line(rate * countsPerArcsec, 24, stuck), 24, 40, 40},
        // 16 bits: whole counts only, so the rate is a little short.
        {"wraps through zero", line(rate * std::ldexp(1.0, 16) / 1296000.0, 16, plain, 65530.0), 16, 95, 100},
        {"wrong Gray setting", line(rate * countsPerArcsec, 24, erratic), 24, 0, 80},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const FormatScore score = scoreReadings(row.readings, row.bits, rate);
        EXPECT_GE(score.score, row.lowest);
        EXPECT_LE(score.score, row.highest);
        // Every reading after the first makes one step, even when the value does not change.
        EXPECT_EQ(score.steps, 59);
    }
    // No readings score 0.
    EXPECT_EQ(scoreReadings({}, 24, rate).score, 0);
    const AxisReading same[] = {{5, 1}, {5, 2}};
    // Two readings taken at the same microsecond also score 0.
    EXPECT_EQ(scoreReadings(same, 24, rate).score, 0);
}

TEST(ExpectedArcsecRate, ReverseFlagsEachTurnTheSign) {
    // 1295.9 matches 1843 / 1843200 of a 1296000-arcsecond turn: 1843 × 0.703125 = 1295.86. Each
    // reverse flag turns the sign, and both together cancel.
    EXPECT_NEAR(expectedArcsecRate(1843, 1843200, false, false), 1295.9, 0.1);
    EXPECT_LT(expectedArcsecRate(1843, 1843200, true, false), 0);
    EXPECT_LT(expectedArcsecRate(1843, 1843200, false, true), 0);
    EXPECT_GT(expectedArcsecRate(1843, 1843200, true, true), 0);
    // A zero second argument gives exactly 0.
    EXPECT_EQ(expectedArcsecRate(1843, 0, false, false), 0.0);
}

}  // namespace
}  // namespace qv2::workbench
