// Encoder faults as the controller's readings (request 122) show them, against the motor's
// position counters (request 31), which show none of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/controller_model.h"
#include "sim_wire.h"

namespace qv2::sim {
namespace {

using test::Bytes;
using test::le32;
using test::replyTo;

constexpr uint32_t kMicrosteps = 1843200;
// Plain binary, 24 bits a turn, no turn bits: a count is the shaft angle, easy to predict.
constexpr EncoderAxisFormat kPlain = {0, 0, 24, 0};
constexpr double kCountsPerMicrostep = 16777216.0 / kMicrosteps;

SimulatorConfig plainEncoders() {
    SimulatorConfig config;
    for (int i = 0; i < kAxisCount; ++i) {
        config.axis[i].encoderTruth = kPlain;
        config.axis[i].encoderZero = 0.5;
        config.settings.format[i] = kPlain;
    }
    return config;
}

struct Reading {
    uint32_t count[kAxisCount];
    int32_t position[kAxisCount];
};

Reading read(ControllerModel& model) {
    const Bytes counts = replyTo(model, {122, 1});
    const Bytes positions = replyTo(model, {31, 1, 0xC0});
    EXPECT_EQ(counts.size(), 9u);
    EXPECT_EQ(positions.size(), 12u);
    if (counts.size() != 9u || positions.size() != 12u) return {};
    return {{le32(counts, 1), le32(counts, 5)},
            {static_cast<int32_t>(le32(positions, 4)), static_cast<int32_t>(le32(positions, 8))}};
}

// Signed difference of two counts in the ring of 2^24.
int64_t countStep(uint32_t from, uint32_t to) {
    int64_t step = (static_cast<int64_t>(to) - static_cast<int64_t>(from)) % 16777216;
    if (step > 8388608) step -= 16777216;
    if (step < -8388608) step += 16777216;
    return step;
}

Bytes manualMove(uint8_t mask, int32_t speed) {
    Bytes request{35, 0, mask};
    test::appendLe32(request, static_cast<uint32_t>(speed));
    return request;
}

TEST(EncoderFaults, EachFaultShowsInTheCountsAndNotInTheMotorCounters) {
    struct Case {
        std::string name;
        EncoderFaults ra;
        int32_t raSpeed;       // manual move for one second, microsteps/s
        double expectedRatio;  // encoder motion / motor motion, RA
    };
    const double kFast = 10000.0;
    const Case cases[] = {
        {"no fault", {}, 10000, 1.0},
        {"reversed wiring", {.reversed = true}, 10000, -1.0},
        {"slipping coupling on a fast move",
         {.slipFraction = 0.25, .slipAboveSpeed = kFast / 2},
         10000,
         0.75},
        {"slipping coupling holds below its speed",
         {.slipFraction = 0.25, .slipAboveSpeed = kFast},
         5000,
         1.0},
        {"reversed and slipping", {.reversed = true, .slipFraction = 0.5}, -8000, -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerModel model(plainEncoders());
        SimulatorFaults faults;
        faults.encoder[axisIndex(Axis::Ra)] = c.ra;
        model.setFaults(faults);
        const Reading before = read(model);
        EXPECT_TRUE(replyTo(model, manualMove(kRaMask, c.raSpeed)).empty());
        model.advance(1.0);
        const Reading after = read(model);

        const double motor = static_cast<double>(after.position[0]) - before.position[0];
        EXPECT_EQ(motor, c.raSpeed);  // the motor counter never sees a fault
        const double encoder = static_cast<double>(countStep(before.count[0], after.count[0]));
        EXPECT_NEAR(encoder, c.expectedRatio * motor * kCountsPerMicrostep, 2.0);
        // Dec has no fault and did not move.
        EXPECT_EQ(after.count[1], before.count[1]);
    }
}

TEST(EncoderFaults, SlipAccumulatesWithEveryFastMoveAndStaysWhenTheFaultIsOff) {
    ControllerModel model(plainEncoders());
    SimulatorFaults faults;
    faults.encoder[axisIndex(Axis::Dec)] = {.slipFraction = 0.1, .slipAboveSpeed = 1000.0};
    model.setFaults(faults);
    const Reading start = read(model);
    // Out and back by goto at maximum speed: the motor is home again.
    replyTo(model, test::twoValueRequest(37, kDecMask, 0, 168000));
    model.advance(20.0);
    replyTo(model, test::twoValueRequest(37, kDecMask, 0, 0));
    model.advance(20.0);
    model.setFaults({});
    const Reading home = read(model);
    EXPECT_EQ(home.position[1], start.position[1]);
    // What the way out lost, the way home lost the other way round.
    EXPECT_NEAR(static_cast<double>(countStep(start.count[1], home.count[1])), 0.0, 2.0);

    model.setFaults(faults);
    replyTo(model, test::twoValueRequest(37, kDecMask, 0, 168000));
    model.advance(20.0);
    model.setFaults({});
    const Reading out = read(model);
    EXPECT_EQ(out.position[1] - home.position[1], 168000);
    EXPECT_NEAR(static_cast<double>(countStep(home.count[1], out.count[1])),
                0.9 * 168000 * kCountsPerMicrostep, 2.0);
}

TEST(EncoderFaults, NoisyBitFlipsThatBitOfTheWordAsOftenAsAsked) {
    struct Case {
        std::string name;
        EncoderAxisFormat truth;  // the controller is set to the same format
        int bit;
        double probability;
        std::function<bool(uint32_t clean, uint32_t noisy)> flipped;  // is this reading a flipped one
    };
    const auto xorMask = [](uint32_t mask) {
        return [mask](uint32_t clean, uint32_t noisy) { return (clean ^ noisy) == mask; };
    };
    const Case cases[] = {
        {"plain binary, every reading", kPlain, 3, 1.0, xorMask(8)},
        {"plain binary, about half", kPlain, 0, 0.5, xorMask(1)},
        // Gray code: a flipped line bit turns every decoded bit below it.
        {"gray code", {kGrayCodeFlag, 0, 24, 0}, 4, 1.0, xorMask(0x1F)},
        // A leading bit the controller skips changes nothing it decodes.
        {"leading bit",
         {0, 2, 24, 0},
         25,
         1.0,
         [](uint32_t clean, uint32_t noisy) { return clean != noisy; }},
    };
    constexpr int kReadings = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorConfig config = plainEncoders();
        config.axis[0].encoderTruth = c.truth;
        config.settings.format[0] = c.truth;
        ControllerModel model(config);
        SimulatorFaults faults;
        faults.encoder[0] = {.noisyBit = c.bit, .noisyBitProbability = c.probability};
        faults.noiseSeed = 7;
        model.setFaults(faults);
        const uint32_t clean = static_cast<uint32_t>(model.encoderCount(Axis::Ra));
        int flips = 0;
        for (int i = 0; i < kReadings; ++i) {
            const Reading reading = read(model);
            if (reading.count[0] == clean) continue;
            EXPECT_TRUE(c.flipped(clean, reading.count[0])) << std::hex << clean << " " << reading.count[0];
            ++flips;
            EXPECT_EQ(reading.count[1], model.encoderCount(Axis::Dec));  // the other axis is clean
        }
        if (c.bit == 25) {
            EXPECT_EQ(flips, 0);
        } else if (c.probability == 1.0) {
            EXPECT_EQ(flips, kReadings);
        } else {
            EXPECT_GT(flips, kReadings * 0.4);
            EXPECT_LT(flips, kReadings * 0.6);
        }
        // What the controller would read without noise is not disturbed.
        EXPECT_EQ(model.encoderCount(Axis::Ra), clean);
    }
}

TEST(EncoderFaults, NoiseIsReproducibleFromItsSeed) {
    const auto flipsWithSeed = [](uint64_t seed) {
        ControllerModel model(plainEncoders());
        SimulatorFaults faults;
        faults.encoder[1] = {.noisyBit = 2, .noisyBitProbability = 0.3};
        faults.noiseSeed = seed;
        model.setFaults(faults);
        const uint32_t clean = static_cast<uint32_t>(model.encoderCount(Axis::Dec));
        std::vector<bool> flips;
        for (int i = 0; i < 200; ++i) flips.push_back(read(model).count[1] != clean);
        return flips;
    };
    EXPECT_EQ(flipsWithSeed(42), flipsWithSeed(42));
    EXPECT_NE(flipsWithSeed(42), flipsWithSeed(43));
}

TEST(EncoderFaults, FaultsOffOrHarmlessLeaveEveryReadingAsItWas) {
    // A model that never had faults and one that had them switched on and off again, or set
    // to values that do nothing, read alike while both axes move.
    const std::vector<EncoderFaults> harmless = {
        {},
        {.noisyBit = 5, .noisyBitProbability = 0.0},
        {.noisyBit = 90, .noisyBitProbability = 1.0},  // past the end of the word
        {.slipFraction = 0.0, .slipAboveSpeed = 0.0},
        {.slipFraction = 0.5, .slipAboveSpeed = 1e9},  // never that fast
    };
    for (const EncoderFaults& fault : harmless) {
        ControllerModel clean;
        ControllerModel faulted;
        SimulatorFaults faults;
        faults.encoder[0] = fault;
        faults.encoder[1] = fault;
        faulted.setFaults(faults);
        for (ControllerModel* model : {&clean, &faulted}) {
            replyTo(*model, manualMove(0xC0, 12345));
            replyTo(*model, {36, 0, 1});
        }
        for (int step = 0; step < 20; ++step) {
            clean.advance(0.37);
            faulted.advance(0.37);
            EXPECT_EQ(replyTo(clean, {122, 1}), replyTo(faulted, {122, 1})) << step;
            EXPECT_EQ(replyTo(clean, {31, 1, 0xC0}), replyTo(faulted, {31, 1, 0xC0})) << step;
        }
    }
}

}  // namespace
}  // namespace qv2::sim
