// The link against the controller simulator over a pseudo-terminal: the handshake, its
// failure paths and a realistic operator session.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "model/status.h"
#include "support/sim_session.h"
#include "support/wait.h"

namespace qv2::testing {
namespace {

using namespace std::chrono_literals;
using Payload = std::vector<uint8_t>;
using Payloads = std::vector<Payload>;
constexpr int32_t kTesting = int32_t(StatusCode::TestingWithoutPort);
constexpr int32_t kConnecting = int32_t(StatusCode::Connecting);

TEST(SimSession, HandshakeReadsTheWholeConfiguration) {
    SimSession s;
    ASSERT_TRUE(s.connect());
    const Payloads expected{{1}, {3}, {2}, {20}, {21}, {23}, {123}};
    EXPECT_EQ(s.requests(), expected);
    EXPECT_EQ(s.listener.statuses(), (std::vector<int32_t>{kTesting, kConnecting}));
    EXPECT_EQ(s.listener.connectedCount(), 1);

    const sim::SimulatorConfig config;
    const DeviceInfo info = s.listener.lastInfo();
    EXPECT_EQ(info.identWord, config.identWord);
    EXPECT_EQ(info.raGearRatio, config.axis[0].gearRatio);
    EXPECT_EQ(info.decMicrosteps, config.axis[1].microstepsPerRev);
    EXPECT_EQ(info.raMaxSpeed, config.axis[0].baseSpeed * config.axis[0].maxSpeedFactor);
    EXPECT_EQ(info.motorReverseCompanion, config.settings.motorReverseCompanion);
    const EncoderSettings settings = s.listener.lastSettings();
    EXPECT_EQ(settings.format.raFlags, config.settings.format[0].flags);
    EXPECT_EQ(settings.format.decLeadingBits, config.settings.format[1].leadingBits);
    EXPECT_EQ(settings.raCountsPerRev, uint64_t{1} << config.settings.format[0].bitsPerRev);
    EXPECT_EQ(settings.decCountsPerRev, uint64_t{1} << config.settings.format[1].bitsPerRev);

    // Commands are accepted now; the ticks since have changed nothing.
    s.tick(50);
    EXPECT_EQ(s.listener.connectedCount(), 1);
    EXPECT_EQ(s.listener.statuses().size(), 2u);
}

TEST(SimSession, WrongIdentityClosesThePort) {
    SimSession s;
    sim::SimulatorFaults faults;
    faults.wrongIdentity = sim::IdentityFault::WrongLength;
    s.host.setFaults(faults);
    EXPECT_FALSE(s.connect());
    EXPECT_EQ(s.listener.statuses(),
              (std::vector<int32_t>{kTesting, kConnecting, int32_t(StatusCode::ErrorNotSupportedDevice)}));
    s.link->readEncoders(0);
    EXPECT_TRUE(s.listener.waitForStatus(int32_t(StatusCode::ErrorNotConnectedYet)));
}

TEST(SimSession, SilentControllerFailsAfterFortyTicksWithOneRequest) {
    SimSession s;
    sim::SimulatorFaults faults;
    faults.silent = true;
    s.host.setFaults(faults);
    s.link->connect(s.port, 9600);
    ASSERT_TRUE(s.host.waitForRequestCount(1, std::chrono::seconds(5)));
    for (int i = 0; i < 39; ++i) s.link->onHeartBeat();
    s.link->storeSettings();  // its answer shows the 39 ticks have been handled
    ASSERT_TRUE(s.listener.waitForStatus(int32_t(StatusCode::ErrorNotConnectedYet)));
    EXPECT_EQ(s.listener.statuses(), (std::vector<int32_t>{kTesting, kConnecting, 12}));
    s.link->onHeartBeat();
    EXPECT_TRUE(s.listener.waitForStatus(int32_t(StatusCode::ErrorCannotConnect)));
    EXPECT_EQ(s.host.requestCount(), 1u);
}

TEST(SimSession, ReplyWithheldAtAnyHandshakeStepEndsInCannotConnect) {
    for (int command : {3, 2, 20, 21, 23, 123}) {
        SCOPED_TRACE(command);
        SimSession s;
        s.settleTimeout = std::chrono::milliseconds(20);
        sim::SimulatorFaults faults;
        faults.withholdReplyTo = command;
        s.host.setFaults(faults);
        EXPECT_FALSE(s.connect());
        EXPECT_EQ(s.listener.statuses().back(), int32_t(StatusCode::ErrorCannotConnect));
        EXPECT_EQ(s.listener.connectedCount(), 0);
    }
}

// Connect, read, move east for ten seconds, stop, read again; a wrong encoder format
// scrambles the readings and the right one restores them; stored settings survive a power
// cycle and a reconnection.
TEST(SimSession, OperatorSession) {
    SimSession s;
    ASSERT_TRUE(s.connect());
    const DeviceInfo info = s.listener.lastInfo();
    const EncoderSettings settings = s.listener.lastSettings();
    auto read = [&] {
        const size_t before = s.listener.positions().size();
        s.link->readEncoders(0);
        EXPECT_TRUE(s.listener.waitFor([&](const RecordingListener& l) { return l.positions().size() > before; }));
        return s.listener.positions().back();
    };

    const EncoderPositions start = read();
    EXPECT_EQ(start.valid, 1);
    EXPECT_EQ(start.raCount, s.host.encoderCount(sim::Axis::Ra));

    constexpr int kSpeedIndex = 20;
    const uint64_t requestsBefore = s.host.requestCount();
    s.link->startMove(kEast, kSpeedIndex);
    ASSERT_TRUE(s.listener.waitForStatus(int32_t(StatusCode::ManualMovement)));
    ASSERT_TRUE(s.host.waitForRequestCount(requestsBefore + 1, std::chrono::seconds(5)));  // moving from now
    s.tick(40);  // ten seconds
    s.link->stopMove(kAllAxes);
    ASSERT_TRUE(s.listener.waitForStatus(int32_t(StatusCode::Ready)));
    const EncoderPositions moved = read();

    // Expected: the speed curve's steps per second for ten seconds, as encoder counts.
    const double x = std::pow((kSpeedIndex - 6) / 25.0, 1.5);
    const double stepsPerSecond = std::trunc(x * info.raMaxSpeed + (1 - x) * 4.0 * info.raBaseSpeed);
    const double countsPerStep = double(settings.raCountsPerRev) / info.raMicrosteps;
    const double expectedDelta = -stepsPerSecond * 10 * countsPerStep;  // east turns RA backwards
    const double delta = double(moved.raCount) - double(start.raCount);
    EXPECT_NEAR(delta, expectedDelta, std::abs(expectedDelta) * 0.03);
    EXPECT_EQ(moved.decCount, start.decCount);

    // A wrong format: Gray decoding switched off on RA. Readings no longer follow the axis.
    const EncoderFormat right = settings.format;
    EncoderFormat wrong = right;
    wrong.raFlags ^= kGrayFormat;
    auto writeFormat = [&](const EncoderFormat& f) {
        const EncoderWireFormat w = wireOrder(f);
        s.link->writeEncoderFormat(w.bytes[0], w.bytes[1], w.bytes[2], w.bytes[3], w.bytes[4], w.bytes[5],
                                   w.bytes[6], w.bytes[7]);
    };
    writeFormat(wrong);
    const EncoderPositions scrambled = read();
    EXPECT_NE(scrambled.raCount, moved.raCount);
    EXPECT_EQ(scrambled.decCount, moved.decCount);
    writeFormat(right);
    EXPECT_EQ(read().raCount, moved.raCount);

    // Calibration and store.
    s.link->writeEncoderCalibration(0x02, 1234, 5678);
    ASSERT_TRUE(s.listener.waitForStatus(int32_t(StatusCode::CalibrationUpdated)));
    s.link->storeSettings();
    ASSERT_TRUE(s.listener.waitForStatus(int32_t(StatusCode::ParametersStored)));
    s.link->writeEncoderCalibration(0x00, 1, 2);  // not stored: lost at the power cycle
    ASSERT_TRUE(s.listener.waitFor([](const RecordingListener& l) {
        const auto st = l.statuses();
        return std::count(st.begin(), st.end(), int32_t(StatusCode::CalibrationUpdated)) == 2;
    }));
    s.disconnect();
    s.host.powerCycle();
    ASSERT_TRUE(s.connect());
    const EncoderCalibration c = s.listener.lastSettings().calibration;
    EXPECT_EQ(c.reverseFlags, 0x02);
    EXPECT_EQ(c.raOffset, 1234u);
    EXPECT_EQ(c.decOffset, 5678u);
}

TEST(SimSession, DeviceVanishingMidSessionClosesThePort) {
    SimSession s;
    ASSERT_TRUE(s.connect());
    s.host.vanish();
    EXPECT_TRUE(s.listener.waitForStatus(int32_t(StatusCode::ErrorCommunication)));
    s.link->readEncoders(0);
    EXPECT_TRUE(s.listener.waitForStatus(int32_t(StatusCode::ErrorNotConnectedYet)));
}

// A write given while a monitor reading is owed waits for the line; a disconnect given right
// after it must not drop it: the write goes once the reading is answered, then the port closes.
TEST(SimSession, ADisconnectLetsCommandsWaitingForTheLineGoFirst) {
    SimSession s;
    ASSERT_TRUE(s.connect());
    sim::SimulatorFaults slow;
    slow.replyDelay = 100ms;  // the reading is answered at the next tick
    s.host.setFaults(slow);
    s.link->setMonitor(0, 0);
    ASSERT_TRUE(eventually([&] { return !s.requests().empty() && s.requests().back() == Payload{122, 1}; }));
    s.link->writeEncoderCalibration(1, 5, 6);
    s.link->disconnect();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(s.listener.waitForStatus(int32_t(StatusCode::ConnectionClosed), 0ms)) << "not before the write";
    s.tick();
    ASSERT_TRUE(s.listener.waitForStatus(int32_t(StatusCode::ConnectionClosed)));
    EXPECT_EQ(s.requests().back(), (Payload{124, 1, 1, 5, 0, 0, 0, 6, 0, 0, 0}));
    EXPECT_EQ(s.host.settings().encoderOffset[0], 5u);
}

// The device goes while a disconnect waits for a deferred write: the port closes with the
// error, and the waiting disconnect adds no "Not connected yet" to it.
TEST(SimSession, ADeviceGoneWhileADisconnectWaitsReportsOnlyTheLostDevice) {
    SimSession s;
    ASSERT_TRUE(s.connect());
    sim::SimulatorFaults silent;
    silent.replyDelay = 10s;  // the reading stays owed
    s.host.setFaults(silent);
    s.link->setMonitor(0, 0);
    ASSERT_TRUE(eventually([&] { return !s.requests().empty() && s.requests().back() == Payload{122, 1}; }));
    s.link->writeEncoderCalibration(1, 5, 6);
    s.link->disconnect();
    s.host.vanish();
    ASSERT_TRUE(s.listener.waitForStatus(int32_t(StatusCode::ErrorCommunication)));
    s.tick();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(s.listener.waitForStatus(int32_t(StatusCode::ErrorNotConnectedYet), 0ms));
}

}  // namespace
}  // namespace qv2::testing
