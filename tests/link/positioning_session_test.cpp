// Positioning against the simulator over a pseudo-terminal, time driven by posted ticks.

#include <gtest/gtest.h>

#include <cmath>

#include "link/channel_messages.h"
#include "model/status.h"
#include "support/sim_session.h"
#include "support/wait.h"

namespace qv2::testing {
namespace {

using Payload = std::vector<uint8_t>;
constexpr int32_t kPositioning = int32_t(StatusCode::Positioning);
constexpr int32_t kReady = int32_t(StatusCode::Ready);

// Reads a little-endian 32-bit value at a byte offset as signed; goto requests carry RA at offset
// 3 and Dec at 7.
int32_t le32(const Payload& p, size_t at) { return static_cast<int32_t>(getLe32(p.data() + at)); }

class PositioningSession : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed UTC time keeps the local sidereal time, and so every target, the same on each
        // run.
        s.clock.set(sys::UtcTime{2026, 12, 12, 21, 30, 0});
        ASSERT_TRUE(s.connect());
        info = s.listener.lastInfo();
        // Cleared so each test sees only its own statuses and questions.
        s.listener.clear();
    }

    // Right ascension in arcseconds of angle that puts the target d hours east of the meridian.
    int32_t raFor(double d) const {
        double hours = s.model.localSiderealTime() + d;
        hours = std::fmod(hours, 24.0);
        if (hours < 0) hours += 24.0;
        // One hour of right ascension is 15 degrees, 54000 arcseconds; a wrapped 0.5 hours gives
        // 27000.
        return static_cast<int32_t>(std::lround(hours * 54000));
    }
    double hourOffsetOf(int32_t raArcsec) const {
        double d = raArcsec / 54000.0 - s.model.localSiderealTime();
        // Wrapped into the range -12 to 12 hours, the inverse of raFor.
        if (d > 12) d -= 24;
        if (d < -12) d += 24;
        return d;
    }
    // Expected RA goto target per side, at raMicrosteps/24 per hour of offset: d = -1 gives -5/24
    // of a revolution on the east side.
    int32_t eastRaTarget(double d) const { return static_cast<int32_t>(-((d + 6) * (info.raMicrosteps / 24.0))); }
    int32_t westRaTarget(double d) const { return static_cast<int32_t>((6 - d) * (info.raMicrosteps / 24.0)); }

    std::vector<Payload> requestsWith(uint8_t command) const {
        std::vector<Payload> out;
        for (const Payload& p : s.requests())
            if (!p.empty() && p[0] == command) out.push_back(p);
        return out;
    }
    bool ready() const {
        const auto st = s.listener.statuses();
        // Ready may come among other statuses, so it is searched for anywhere in the list.
        return std::find(st.begin(), st.end(), kReady) != st.end();
    }

    SimSession s;
    DeviceInfo info;
};

TEST_F(PositioningSession, TwoPassGotoPolledEveryEightTicks) {
    const int32_t ra = raFor(-1.0);  // west of the meridian: the east side reaches it at once
    const int32_t dec = 45 * 3600;
    const double d1 = hourOffsetOf(ra);
    s.link->startPositioning(ra, dec);
    ASSERT_TRUE(s.listener.waitForStatus(kPositioning));
    s.settle();

    auto gotos = requestsWith(37);
    ASSERT_EQ(gotos.size(), 1u);
    EXPECT_EQ(le32(gotos[0], 3), eastRaTarget(d1));
    // Dec target: the angle from the pole over 15, as hours of the 24-hour revolution; 45 degrees
    // gives 3/24, an eighth of a revolution.
    const int32_t decTarget = static_cast<int32_t>((90 - 45) * (info.decMicrosteps / 24.0) / 15);
    EXPECT_EQ(le32(gotos[0], 7), decTarget);

    // Poll by poll: a motion-status request every eighth tick while the axes move.
    int ticks = 0;
    std::vector<int> pollTicks;
    size_t polls = 0;
    // Runs until the second goto appears, with 2000 ticks as a limit so a stuck run fails.
    while (requestsWith(37).size() < 2 && ticks < 2000) {
        s.tick();
        ++ticks;
        s.settle();
        if (requestsWith(30).size() > polls) {
            polls = requestsWith(30).size();
            pollTicks.push_back(ticks);
        }
        // The clock is moved a minute on so the corrective pass must use a later sidereal time.
        if (ticks == 40) s.clock.set(sys::UtcTime{2026, 12, 12, 21, 31, 0});  // a minute later
    }
    ASSERT_GE(pollTicks.size(), 3u);
    // Polls fall on ticks 8, 16, 24 and so on after the first goto.
    for (size_t i = 0; i < pollTicks.size(); ++i) EXPECT_EQ(pollTicks[i], int(8 * (i + 1)));

    // The corrective pass: right ascension recomputed at the later sidereal time.
    gotos = requestsWith(37);
    ASSERT_EQ(gotos.size(), 2u);
    const double d2 = hourOffsetOf(ra);
    // Sidereal time has advanced, so the same RA lies further west.
    EXPECT_LT(d2, d1);
    EXPECT_EQ(le32(gotos[1], 3), eastRaTarget(d2));
    EXPECT_EQ(le32(gotos[1], 7), decTarget);

    ASSERT_TRUE(s.tickUntil([&] { return ready(); }, 400));
    EXPECT_EQ(s.listener.statuses(), (std::vector<int32_t>{kPositioning, kReady}));
    // Checked to within one microstep.
    EXPECT_NEAR(s.host.axisPosition(sim::Axis::Ra), eastRaTarget(d2), 1);
    EXPECT_NEAR(s.host.axisPosition(sim::Axis::Dec), decTarget, 1);
}

TEST_F(PositioningSession, FlipAnsweredWithTwoEndsOnTheOtherSide) {
    const int32_t ra = raFor(1.0);  // east of the meridian: a flip is recommended
    s.link->startPositioning(ra, 30 * 3600);
    ASSERT_TRUE(s.listener.waitFor([](const RecordingListener& l) { return !l.questions().empty(); }));
    // A target one hour east asks question 3 before any goto goes out.
    EXPECT_EQ(s.listener.questions(), std::vector<int32_t>{3});
    s.settle();
    EXPECT_TRUE(requestsWith(37).empty());

    s.link->answerMeridianFlip(kWithFlip);
    ASSERT_TRUE(s.listener.waitForStatus(kPositioning));
    s.settle();
    ASSERT_EQ(requestsWith(37).size(), 1u);
    EXPECT_EQ(le32(requestsWith(37)[0], 3), westRaTarget(hourOffsetOf(ra)));
    ASSERT_TRUE(s.tickUntil([&] { return ready(); }, 2000));

    // Now on the west side: a target west of the meridian is a flip, not a go.
    s.listener.clear();
    s.link->startPositioning(raFor(-1.0), 30 * 3600);
    ASSERT_TRUE(s.listener.waitFor([](const RecordingListener& l) { return !l.questions().empty(); }));
    EXPECT_EQ(s.listener.questions(), std::vector<int32_t>{2});
}

TEST_F(PositioningSession, CancelSendsAndShowsNothing) {
    s.link->startPositioning(raFor(3.0), 0);
    ASSERT_TRUE(s.listener.waitFor([](const RecordingListener& l) { return !l.questions().empty(); }));
    // Three hours east asks question 5; cancelling then sends nothing and reports nothing.
    EXPECT_EQ(s.listener.questions(), std::vector<int32_t>{5});
    const size_t before = s.requests().size();
    s.link->answerMeridianFlip(kCancelPositioning);
    s.tick(20);
    EXPECT_EQ(s.requests().size(), before);
    EXPECT_TRUE(s.listener.statuses().empty());
}

TEST_F(PositioningSession, InterruptedFlipAsksSituationOne) {
    s.link->startPositioning(raFor(1.0), 0);
    ASSERT_TRUE(s.listener.waitFor([](const RecordingListener& l) { return !l.questions().empty(); }));
    s.link->answerMeridianFlip(kWithFlip);
    ASSERT_TRUE(s.listener.waitForStatus(kPositioning));
    s.tick(3);
    // The motion is abandoned midway, so the next positioning asks question 1.
    s.link->readEncoders(0);  // a command with an exchange of its own abandons the motion
    ASSERT_TRUE(s.listener.waitFor([](const RecordingListener& l) { return !l.positions().empty(); }));
    s.listener.clear();
    s.link->startPositioning(raFor(-2.0), 0);
    ASSERT_TRUE(s.listener.waitFor([](const RecordingListener& l) { return !l.questions().empty(); }));
    EXPECT_EQ(s.listener.questions(), std::vector<int32_t>{1});
}

TEST_F(PositioningSession, FlipInPlaceFromTheAxisPositions) {
    s.host.update([](sim::ControllerModel& m) {
        m.mountAxis(sim::Axis::Ra).setShaftPosition(1000);
        m.mountAxis(sim::Axis::Dec).setShaftPosition(500);
    });
    s.link->setPierSide(2);
    ASSERT_TRUE(eventually([&] { return requestsWith(37).size() == 1; }));
    // The flip in place moves RA by half a revolution from 1000 and negates Dec from 500 to -500.
    EXPECT_EQ(le32(requestsWith(37)[0], 3), static_cast<int32_t>(1000 - info.raMicrosteps / 2));
    EXPECT_EQ(le32(requestsWith(37)[0], 7), -500);
    ASSERT_TRUE(s.tickUntil([&] { return ready(); }, 2000));
    // Only one goto for the whole run: a flip in place has no corrective pass.
    EXPECT_EQ(requestsWith(37).size(), 1u);  // a single pass
    EXPECT_EQ(s.listener.statuses(), std::vector<int32_t>{kReady});
}

}  // namespace
}  // namespace qv2::testing
