/*
 * Tests ControllerModel, the simulated mount controller, by feeding it host frames and reading
 * back the device frames it writes, using the sim_wire.h helpers. The tests cover each command's
 * reply layout, finding frames in noise, and motion (goto, manual move, tracking) driven by
 * advance() in seconds. They also cover settings across powerCycle, with and without a settings
 * file, and the faults set through setFaults. Replies can be held behind a store or a delay, so
 * several tests check that output still leaves in request order and only when due.
 */
#include "sim/controller_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "sim_wire.h"

namespace qv2::sim {
namespace {

using test::appendLe32;
using test::Bytes;
using test::deviceFrames;
using test::hostFrame;
using test::le16;
using test::le32;
using test::replyTo;
using test::send;
using test::twoValueRequest;

// Microsteps per axis turn, which is also the value axisInfoReply gives for each axis.
constexpr uint32_t kMicrosteps = 1843200;  // the default axes
// Goto speed in microsteps per second: the 21 from the axis information times the default RA speed
// factor 800 gives 16800.
constexpr double kMaxSpeed = 21.0 * 800.0;

// A 3-byte header (command byte, then 0, then axis 1), three LE32 values for axis 1, axis number
// 2, then three more LE32 values: 3 + 12 + 1 + 12 = 28 bytes, the length the table expects.
Bytes axisInfoReply() {
    Bytes r{20, 0, 1};
    appendLe32(r, 144);
    appendLe32(r, kMicrosteps);
    appendLe32(r, 21);
    r.push_back(2);
    appendLe32(r, 144);
    appendLe32(r, kMicrosteps);
    appendLe32(r, 21);
    return r;
}

TEST(ControllerModel, RepliesToEveryRequestWithItsLayout) {
    struct Case {
        std::string name;
        Bytes request;
        size_t length;  // 0: no reply at all
        Bytes prefix;   // the reply starts with these bytes
    };
    // The write commands (24, 33, 35, 36, 50, 32) get no reply. An unknown command, a goto too
    // short to hold its targets and an empty frame get none either.
    const Case cases[] = {
        {"identification", {1}, 5, {1, 0x01, 0x00, 0x04, 0x00}},
        {"handshake byte", {3}, 2, {3, 0x04}},
        {"handshake word", {2}, 5, {2, 0x03, 0x02, 0x01, 0x00}},
        {"axis information", {20}, 28, axisInfoReply()},
        {"drive parameters", {21}, 58, {21, 0, 0, 0x10, 0x20, 0x03}},
        {"encoder format", {23}, 9, {23, 0x02, 0, 24, 12, 0x00, 1, 23, 0}},
        {"calibration", {123}, 10, {123, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"store", {13, 1}, 2, {13, 1}},
        {"write calibration", twoValueRequest(124, 0, 0, 0), 2, {124, 1}},
        {"read mode 1", {125, 1}, 2, {125, 1}},
        {"read mode 2", {126, 1}, 2, {126, 1}},
        {"encoder counts", {122, 1}, 9, {122}},
        {"motion status", {30, 1}, 4, {30, 1, 0, 0}},
        {"axis positions", {31, 1, 0xC0}, 12, {31, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"goto", twoValueRequest(37, 0xC0, 0, 0), 2, {37, 1}},
        {"write format", {24, 1, 2, 0, 24, 12, 0, 1, 23, 0}, 0, {}},
        {"stop", {33, 0, 0xC0}, 0, {}},
        {"manual move", {35, 0, 0x80, 100, 0, 0, 0}, 0, {}},
        {"tracking", {36, 0, 1}, 0, {}},
        {"motor reverse", {50, 0, 0xC0, 0, 0x10}, 0, {}},
        {"set positions", twoValueRequest(32, 0xC0, 0, 0), 0, {}},
        {"unknown command", {99, 1, 2}, 0, {}},
        {"goto too short for its targets", {37, 1, 0xC0, 0}, 0, {}},
        {"empty frame", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case, so commands from earlier cases cannot change a reply.
        ControllerModel model;
        const std::vector<Bytes> frames = deviceFrames(send(model, c.request));
        if (c.length == 0) {
            EXPECT_TRUE(frames.empty());
            continue;
        }
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_EQ(frames[0].size(), c.length);
        // Only the first prefix.size() bytes are compared; the cast gives the iterator offset a
        // signed type.
        EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + static_cast<long>(c.prefix.size())), c.prefix);
    }
}

// The RA group starts at byte 4 and the Dec group at byte 31. Within a group the speed factor is
// LE16 at +0, P1 is at +2 and P16 is LE32 at +23.
TEST(ControllerModel, DriveParameterGroupsSitAtTheirOffsets) {
    SimulatorConfig config;
    config.axis[1].maxSpeedFactor = 500;
    config.axis[0].drive.p16 = 0x01020304;
    config.axis[1].drive.p1 = 77;
    ControllerModel model(config);
    const Bytes r = replyTo(model, {21});
    ASSERT_EQ(r.size(), 58u);
    EXPECT_EQ(le16(r, 4), 800);               // RA maximum speed factor
    EXPECT_EQ(le32(r, 4 + 23), 0x01020304u);  // RA P16
    EXPECT_EQ(le16(r, 31), 500);              // Dec maximum speed factor
    EXPECT_EQ(r[31 + 2], 77);                 // Dec P1
}

TEST(ControllerModel, HostFramesAreFoundInNoiseAndAcrossPieces) {
    ControllerModel model;
    // Noise (0xAA 00 is an empty frame, the lone 0x55 and 0x01 are skipped), then a frame
    // whose payload holds 0xAA, then an identification request split byte by byte.
    Bytes stream{0x55, 0x01, 0xAA, 0x00, 0x13};
    // The payload of this frame holds 0xAA bytes, which must be read as data and not as the start
    // of a new frame.
    const Bytes calibration = hostFrame(twoValueRequest(124, 0x01, 0xAA, 0xAAAAAAAA));
    stream.insert(stream.end(), calibration.begin(), calibration.end());
    stream.insert(stream.end(), {0xAA, 0x01, 0x01});
    // Feeding one byte per receive call checks that frames are put back together across pieces.
    for (uint8_t byte : stream) model.receive(&byte, 1);

    const std::vector<Bytes> frames = deviceFrames(test::drainOutput(model));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], (Bytes{124, 1}));
    EXPECT_EQ(frames[1][0], 1);
    EXPECT_EQ(model.settings().encoderOffset[1], 0xAAAAAAAAu);
    // Three frames were read: the empty one, the calibration write and the identification request.
    EXPECT_EQ(model.requestCount(), 3u);  // the empty frame counts as one
    EXPECT_EQ(model.receivedFrames().back(), (Bytes{1}));
}

TEST(ControllerModel, SurvivesAnyByteStream) {
    ControllerModel model;
    // A fixed seed makes the noise the same on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    Bytes chunk(97);
    for (int round = 0; round < 2000; ++round) {
        for (uint8_t& byte : chunk) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(seed >> 16);
        }
        model.receive(chunk.data(), chunk.size());
        model.advance(0.01);
        test::drainOutput(model);
    }
    // Still answers once a whole frame gets through after the noise.
    const Bytes resync(300, 0x00);
    // Three hundred zero bytes are more than any frame with a one-byte length can hold, so
    // whatever partial frame the noise left behind is finished before the clean request.
    model.receive(resync.data(), resync.size());
    EXPECT_EQ(replyTo(model, {3}), (Bytes{3, 0x04}));
}

TEST(ControllerModel, GotoSlewsAtMaximumSpeedAndStopsExactlyOnTarget) {
    ControllerModel model;
    // Mask 0xC0 moves both axes: RA to +100000 and Dec to -50000.
    ASSERT_TRUE(deviceFrames(send(model, twoValueRequest(37, 0xC0, 100000, -50000))).size() == 1);

    model.advance(1.0);
    EXPECT_NEAR(model.axisPosition(Axis::Ra), kMaxSpeed, 1e-6);
    EXPECT_NEAR(model.axisPosition(Axis::Dec), -kMaxSpeed, 1e-6);
    Bytes status = replyTo(model, {30, 1});
    ASSERT_EQ(status.size(), 4u);
    EXPECT_GT(status[2], 2);
    EXPECT_GT(status[3], 2);

    // After 4 s in all, each axis could have covered 4 * 16800 = 67200, which is past Dec's 50000
    // but short of RA's 100000.
    model.advance(3.0);  // Dec (50000) has arrived, RA (100000) has not
    status = replyTo(model, {30, 1});
    EXPECT_GT(status[2], 2);
    EXPECT_LE(status[3], 2);

    model.advance(100.0);
    status = replyTo(model, {30, 1});
    EXPECT_LE(status[2], 2);
    EXPECT_LE(status[3], 2);
    const Bytes positions = replyTo(model, {31, 1, 0xC0});
    ASSERT_EQ(positions.size(), 12u);
    EXPECT_EQ(static_cast<int32_t>(le32(positions, 4)), 100000);
    EXPECT_EQ(static_cast<int32_t>(le32(positions, 8)), -50000);
    // The position equals the target exactly, so the slew stops on it rather than overshooting.
    EXPECT_EQ(model.axisPosition(Axis::Ra), 100000.0);
}

TEST(ControllerModel, ManualMoveRunsAtItsSpeedUntilStopped) {
    struct Case {
        uint8_t motorReverse;
        double expected;
    };
    // The RA reverse flag flips the RA direction; the Dec flag has no effect on an RA move. Speed
    // 1000 for 2.5 s gives 2500.
    for (const Case c : {Case{0, 2500.0}, Case{kRaFlag, -2500.0}, Case{kDecFlag, 2500.0}}) {
        SCOPED_TRACE(int(c.motorReverse));
        ControllerModel model;
        send(model, {50, 0, 0xC0, c.motorReverse, 0x10});
        Bytes move{35, 0, kRaMask};
        appendLe32(move, 1000);
        send(model, move);
        model.advance(2.5);
        EXPECT_NEAR(model.axisPosition(Axis::Ra), c.expected, 1e-6);
        EXPECT_EQ(model.axisPosition(Axis::Dec), 0.0);
        EXPECT_GT(replyTo(model, {30, 1})[2], 2);

        send(model, {33, 0, kRaMask});
        model.advance(10.0);
        EXPECT_NEAR(model.axisPosition(Axis::Ra), c.expected, 1e-6);
        // After the stop the position holds for the next 10 s, and the status byte drops to 0.
        EXPECT_EQ(replyTo(model, {30, 1})[2], 0);
    }
}

TEST(ControllerModel, TrackingTurnsRaAtTheSiderealRate) {
    ControllerModel model;
    send(model, {36, 0, 1});
    model.advance(3600.0);
    // Tracking turns kMicrosteps every 86164.0905 s, so one hour gives about 77010 microsteps.
    EXPECT_NEAR(model.axisPosition(Axis::Ra), kMicrosteps / 86164.0905 * 3600.0, 1e-6);
    EXPECT_EQ(model.axisPosition(Axis::Dec), 0.0);
    const Bytes status = replyTo(model, {30, 1});
    EXPECT_EQ(status[2], 1);  // tracking is not "moving"
    EXPECT_EQ(status[3], 0);

    send(model, {36, 0, 0});
    const double stopped = model.axisPosition(Axis::Ra);
    model.advance(60.0);
    EXPECT_EQ(model.axisPosition(Axis::Ra), stopped);
}

TEST(ControllerModel, SettingCountersMovesNeitherAxisNorEncoder) {
    ControllerModel model;
    const uint64_t before = model.encoderCount(Axis::Ra);
    // Command 32 only sets the counters: the positions change, but the encoder count stays the
    // same and no motion starts.
    send(model, twoValueRequest(32, 0xC0, -600000, 250000));
    EXPECT_EQ(model.axisPosition(Axis::Ra), -600000.0);
    EXPECT_EQ(model.axisPosition(Axis::Dec), 250000.0);
    EXPECT_EQ(model.encoderCount(Axis::Ra), before);
    EXPECT_EQ(replyTo(model, {30, 1})[2], 0);
}

TEST(ControllerModel, StoredSettingsSurviveAPowerCycleAndUnstoredOnesDoNot) {
    ControllerModel model;
    const ControllerSettings factory = model.settings();
    // Each change writes the encoder format (24), the calibration (124) and the motor reverse
    // (50).
    const auto change = [&model](uint8_t bitsPerRev, uint32_t offset, uint8_t motorReverse) {
        send(model, {24, 1, 0, 0, bitsPerRev, 0, 0, 0, bitsPerRev, 0});
        send(model, twoValueRequest(124, kDecFlag, static_cast<int32_t>(offset), 7));
        send(model, {50, 0, 0xC0, motorReverse, 0x22});
    };

    change(20, 1000, kRaFlag);
    // Nothing was stored, so the power cycle brings back the factory settings.
    model.powerCycle();
    EXPECT_EQ(model.settings(), factory);
    EXPECT_EQ(replyTo(model, {23}), (Bytes{23, 0x02, 0, 24, 12, 0x00, 1, 23, 0}));

    change(20, 1000, kRaFlag);
    EXPECT_EQ(replyTo(model, {13, 1}), (Bytes{13, 1}));
    // Without a settings file the model's own memory holds the store, so nothing is handed out for
    // a file.
    EXPECT_FALSE(model.takeStoreForFile());  // no settings file: the memory is the store
    change(21, 2000, kDecFlag);              // not stored
    model.powerCycle();
    // The stored change used 20 bits per turn; the unstored 21 is lost in the power cycle.
    EXPECT_EQ(replyTo(model, {23}), (Bytes{23, 0, 0, 20, 0, 0, 0, 20, 0}));
    const Bytes calibration = replyTo(model, {123});
    EXPECT_EQ(calibration[1], kDecFlag);
    EXPECT_EQ(le32(calibration, 2), 1000u);
    EXPECT_EQ(le32(calibration, 6), 7u);
    const Bytes drive = replyTo(model, {21});
    EXPECT_EQ(drive[2], kRaFlag);
    EXPECT_EQ(drive[3], 0x22);
}

// With a settings file, a store is only acknowledged once the file has kept the settings; a
// store the file could not keep gets no reply and stores nothing. Replies behind a store wait
// for it, so that they still leave in the order of their requests.
TEST(ControllerModel, StoreWithASettingsFileRepliesOnlyWhenTheFileKeptIt) {
    SimulatorConfig config;
    config.settingsFile = "controller.txt";
    ControllerModel model(config);
    const ControllerSettings factory = model.storedSettings();
    send(model, {24, 1, 0, 0, 20, 0, 0, 0, 20, 0});
    const ControllerSettings changed = model.settings();

    // With a settings file, the store gets no reply until finishStore is called.
    EXPECT_TRUE(send(model, {13, 1}).empty());
    EXPECT_TRUE(send(model, {3}).empty()) << "held behind the store";
    // No write is due while the store is pending, because later replies wait behind it.
    EXPECT_FALSE(model.nextWriteTime());
    // The settings to be written are handed out once; the stored settings do not change until the
    // file reports success.
    EXPECT_EQ(model.takeStoreForFile(), changed);
    EXPECT_FALSE(model.takeStoreForFile()) << "handed out once";
    EXPECT_EQ(model.storedSettings(), factory);
    // A failed store is dropped with no reply and stores nothing, and the held handshake reply
    // then goes out.
    model.finishStore(false);
    EXPECT_EQ(deviceFrames(test::drainOutput(model)), (std::vector<Bytes>{{3, 0x04}}));
    EXPECT_EQ(model.storedSettings(), factory);

    EXPECT_TRUE(send(model, {13, 1}).empty());
    EXPECT_TRUE(send(model, {3}).empty());
    ASSERT_TRUE(model.takeStoreForFile());
    // On success the store's reply and the held reply leave in request order, and the stored
    // settings become the changed ones.
    model.finishStore(true);
    EXPECT_EQ(deviceFrames(test::drainOutput(model)), (std::vector<Bytes>{{13, 1}, {3, 0x04}}));
    EXPECT_EQ(model.storedSettings(), changed);
}

TEST(ControllerModel, PowerCycleStopsMotionAndDropsQueuedReplies) {
    ControllerModel model;
    SimulatorFaults faults;
    // The 500 ms delay keeps the goto reply pending, so the test can check that the power cycle
    // drops it.
    faults.replyDelay = std::chrono::milliseconds(500);
    model.setFaults(faults);
    send(model, twoValueRequest(37, 0xC0, 100000, 100000));
    send(model, {36, 0, 1});
    EXPECT_TRUE(model.hasPendingOutput());
    model.powerCycle();
    EXPECT_FALSE(model.hasPendingOutput());
    EXPECT_FALSE(model.tracking());
    model.advance(1.0);
    EXPECT_EQ(model.axisPosition(Axis::Ra), 0.0);
}

// Each fault is tried on a fresh model, so no fault carries over from an earlier check.
TEST(ControllerModel, RepliesFaultAsConfigured) {
    const auto framesFor = [](const SimulatorFaults& faults, const Bytes& request) {
        ControllerModel model;
        model.setFaults(faults);
        return deviceFrames(send(model, request));
    };
    SimulatorFaults faults;

    faults.wrongIdentity = IdentityFault::WrongCommandByte;
    EXPECT_EQ(framesFor(faults, {1}), (std::vector<Bytes>{{2, 0x01, 0x00, 0x04, 0x00}}));
    faults.wrongIdentity = IdentityFault::WrongLength;
    EXPECT_EQ(framesFor(faults, {1}), (std::vector<Bytes>{{1, 0x01, 0x00, 0x04, 0x00, 0}}));

    faults = {};
    faults.silent = true;
    EXPECT_TRUE(framesFor(faults, {1}).empty());

    faults = {};
    faults.withholdReplyTo = 1;
    faults.wrongIdentity = IdentityFault::WrongCommandByte;  // withheld by request, not by reply byte
    EXPECT_TRUE(framesFor(faults, {1}).empty());
    EXPECT_EQ(framesFor(faults, {3}).size(), 1u);

    faults = {};
    faults.garbageInsideFrames = true;
    // The payload byte after the command byte is XORed with 0xA5, while the command byte itself is
    // kept.
    EXPECT_EQ(framesFor(faults, {3}), (std::vector<Bytes>{{3, 0x04 ^ 0xA5}}));

    faults = {};
    // Three unsolicited frames follow the real reply.
    faults.extraFramesPerReply = 3;
    const std::vector<Bytes> extra = framesFor(faults, {3});
    ASSERT_EQ(extra.size(), 4u);
    EXPECT_EQ(extra[0], (Bytes{3, 0x04}));
    EXPECT_EQ(extra[3][0], ControllerModel::kUnsolicitedCommand);
}

// Runs 50 rounds because the amount of noise can differ each time. The noise is at most 3 bytes
// and never holds 0x55, so it cannot be taken for the start of a frame.
TEST(ControllerModel, GarbageBeforeFramesNeverHoldsAStartByte) {
    ControllerModel model;
    SimulatorFaults faults;
    faults.garbageBeforeFrames = true;
    model.setFaults(faults);
    for (int i = 0; i < 50; ++i) {
        const Bytes out = send(model, {3});
        ASSERT_GE(out.size(), 5u);
        // The handshake reply takes the last 4 bytes (0x55, length 2, 3, 0x04); anything before
        // them is noise.
        const size_t noise = out.size() - 4;
        ASSERT_LE(noise, 3u);
        for (size_t k = 0; k < noise; ++k) EXPECT_NE(out[k], 0x55);
        EXPECT_EQ(Bytes(out.begin() + static_cast<long>(noise), out.end()), (Bytes{0x55, 2, 3, 0x04}));
    }
}

// With merging, one write carries two frames and nothing is left over. Without it, the write
// carries one frame and the extra frame comes in a second write.
TEST(ControllerModel, MergedRepliesLeaveInOneWriteAndSeparateOnesDoNot) {
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge);
        ControllerModel model;
        SimulatorFaults faults;
        faults.mergeReplies = merge;
        faults.extraFramesPerReply = merge ? 0 : 1;
        model.setFaults(faults);
        const Bytes frame = hostFrame({3});
        model.receive(frame.data(), frame.size());
        Bytes write;
        ASSERT_TRUE(model.takeDueWrite(write));
        EXPECT_EQ(deviceFrames(write).size(), merge ? 2u : 1u);
        EXPECT_EQ(model.takeDueWrite(write), !merge);
    }
}

TEST(ControllerModel, DelayedRepliesFallDueInRequestOrder) {
    ControllerModel model;
    SimulatorFaults faults;
    faults.replyDelay = std::chrono::milliseconds(500);
    model.setFaults(faults);
    EXPECT_TRUE(send(model, {1}).empty());
    // The next request has no delay of its own, but its reply may not overtake the delayed one.
    faults.replyDelay = std::chrono::milliseconds(0);
    model.setFaults(faults);
    EXPECT_TRUE(send(model, {3}).empty());  // may not overtake the identification reply
    model.advance(0.4);
    EXPECT_TRUE(test::drainOutput(model).empty());
    // 0.4 + 0.1 s reaches the 500 ms delay, and both replies then come out in request order.
    model.advance(0.1);
    const std::vector<Bytes> frames = deviceFrames(test::drainOutput(model));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0][0], 1);
    EXPECT_EQ(frames[1][0], 3);
}

TEST(ControllerModel, VanishesAtTheNthRequestWithoutAnsweringIt) {
    ControllerModel model;
    SimulatorFaults faults;
    // The first request is answered. The second sets vanishDue and gets no reply, and later
    // requests are no longer counted.
    faults.vanishAfterRequests = 2;
    model.setFaults(faults);
    EXPECT_EQ(replyTo(model, {1}).size(), 5u);
    EXPECT_FALSE(model.vanishDue());
    EXPECT_TRUE(send(model, {3}).empty());
    EXPECT_TRUE(model.vanishDue());
    EXPECT_TRUE(send(model, {2}).empty());
    EXPECT_EQ(model.requestCount(), 2u);
}

}  // namespace
}  // namespace qv2::sim
