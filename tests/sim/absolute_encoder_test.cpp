#include "sim/absolute_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "sim/controller_model.h"
#include "sim_wire.h"

namespace qv2::sim {
namespace {

using test::Bytes;
using test::le32;
using test::replyTo;
using test::send;
using test::twoValueRequest;

std::string bitsOf(const SsiWord& word) {
    std::string bits;
    for (int i = 0; i < word.length(); ++i) bits += word.bit(i) ? '1' : '0';
    return bits;
}

TEST(AbsoluteEncoder, SendsLeadingZerosThenGrayCodedThenInvertedData) {
    struct Case {
        uint8_t flags;
        const char* bits;
    };
    // Data 101 after two leading bits; Gray 101 is 111. Gray first, then invert: 000
    // (inverting first would give Gray(010) = 011).
    const Case cases[] = {{0, "00101"},
                          {kGrayCodeFlag, "00111"},
                          {kInvertDataFlag, "00010"},
                          {kGrayCodeFlag | kInvertDataFlag, "00000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        EXPECT_EQ(bitsOf(SsiWord({c.flags, 2, 2, 1}, 0b101)), c.bits);
    }
    // Turns above position: 2.75 turns with 4 bits per turn and 3 turn bits is 010 1100.
    EXPECT_EQ(encoderData({0, 0, 4, 3}, 2.75), 0b0101100u);
    EXPECT_EQ(encoderData({0, 0, 4, 3}, -0.25), 0b1111100u);  // one turn back wraps
}

TEST(AbsoluteEncoder, TheEncodersOwnFormatReadsThePositionBack) {
    const EncoderAxisFormat formats[] = {
        {0, 0, 12, 0},
        {kGrayCodeFlag, 0, 24, 12},
        {kInvertDataFlag, 3, 25, 4},
        {kGrayCodeFlag | kInvertDataFlag, 12, 32, 31},
    };
    for (const EncoderAxisFormat& format : formats) {
        for (const double turns : {0.0, 0.1234567, 0.5, 3.999, -7.3}) {
            SCOPED_TRACE(std::to_string(format.bitsPerRev) + " bits, " + std::to_string(turns) + " turns");
            const double fraction = turns - std::floor(turns);
            const auto expected =
                static_cast<uint64_t>(std::floor(fraction * std::ldexp(1.0, format.bitsPerRev)));
            EXPECT_EQ(decodeCount(SsiWord(format, encoderData(format, turns)), format), expected);
        }
    }
}

TEST(AbsoluteEncoder, ReadsPastTheWordAsZeroAndSurvivesHugeFormats) {
    const SsiWord word({0, 0, 4, 0}, 0b1011);
    EXPECT_EQ(decodeCount(word, {0, 2, 4, 0}), 0b1100u);  // two bits shifted out, zeros in
    EXPECT_EQ(decodeCount(word, {kInvertDataFlag, 255, 255, 255}), ~uint64_t{0});
    EXPECT_EQ(decodeCount(word, {0, 0, 0, 0}), 0u);
}

TEST(AbsoluteEncoder, CalibrationReversesThenAddsTheOffset) {
    EXPECT_EQ(calibratedCount(100, 8, false, 10), 110u);
    EXPECT_EQ(calibratedCount(100, 8, true, 10), 256u - 100u + 10u);
    EXPECT_EQ(calibratedCount(0, 8, true, 0), 0u);
    EXPECT_EQ(calibratedCount(250, 8, false, 10), 4u);  // wraps in 2^8
    EXPECT_EQ(calibratedCount(5, 64, true, 0), ~uint64_t{0} - 4);
}

// The controller's readings as the axes turn, through commands only.
class EncoderReadings : public ::testing::Test {
protected:
    static constexpr double kMicrosteps = 1843200.0;

    uint32_t raCount() { return le32(replyTo(model_, {122, 1}), 1); }
    uint32_t decCount() { return le32(replyTo(model_, {122, 1}), 5); }

    void gotoRa(double microsteps) {
        send(model_, twoValueRequest(37, kRaMask, static_cast<int32_t>(microsteps), 0));
        model_.advance(1000.0);
    }

    // How many of eight successive eighth turns change the RA count by exactly an eighth
    // of 2^bits.
    int stepsThatFollowTheAxis(int bitsPerRev) {
        const uint64_t turn = uint64_t{1} << bitsPerRev;
        int following = 0;
        uint32_t previous = raCount();
        for (int step = 1; step <= 8; ++step) {
            gotoRa(kMicrosteps * step / 8 + 1000.0);
            const uint32_t now = raCount();
            if (((now - previous) & (turn - 1)) == turn / 8) ++following;
            previous = now;
        }
        return following;
    }

    ControllerModel model_;
};

TEST_F(EncoderReadings, RightFormatFollowsTheAxis) {
    gotoRa(1000.0);  // off the exact zero, so that floor() rounding cannot differ per step
    EXPECT_EQ(stepsThatFollowTheAxis(24), 8);

    // Dec (plain binary, one leading bit, 23 bits): a quarter turn is a quarter of 2^23.
    const uint32_t before = decCount();
    send(model_, twoValueRequest(37, kDecMask, 0, static_cast<int32_t>(kMicrosteps / 4)));
    model_.advance(1000.0);
    EXPECT_EQ((decCount() - before) & ((1u << 23) - 1), 1u << 21);
}

TEST_F(EncoderReadings, WrongFormatScramblesTheReadings) {
    struct Case {
        const char* name;
        Bytes format;  // RA part of command 24
    };
    const Case cases[] = {
        {"Gray off", {0, 0, 24, 12}},
        {"inverted", {kGrayCodeFlag | kInvertDataFlag, 0, 24, 12}},
        {"no turn bits", {kGrayCodeFlag, 0, 24, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_.powerCycle();
        gotoRa(1000.0);
        Bytes request{24, 1};
        request.insert(request.end(), c.format.begin(), c.format.end());
        request.insert(request.end(), {0, 1, 23, 0});
        send(model_, request);
        EXPECT_LE(stepsThatFollowTheAxis(24), 2);
    }
}

TEST_F(EncoderReadings, ReverseFlagAndOffsetApplyInTheConfiguredRing) {
    gotoRa(kMicrosteps / 3);
    const uint32_t raw = raCount();
    const uint32_t rawDec = decCount();
    send(model_, twoValueRequest(124, kRaFlag, 5000, 70));
    EXPECT_EQ(raCount(), ((1u << 24) - raw + 5000) & ((1u << 24) - 1));
    EXPECT_EQ(decCount(), (rawDec + 70) & ((1u << 23) - 1));
}

}  // namespace
}  // namespace qv2::sim
