// The positioning panel: target checks, the goto request, sidereal time and hour angle at a
// fixed clock, pier side, and its place among the main window's device controls.
#include "ui/positioning_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_view.h"
#include "model/app_model.h"
#include "model/status.h"
#include "support/fixed_utc_clock.h"
#include "sys/port_directory.h"
#include "ui/dlg_main.h"

namespace qv2::ui {
namespace {

using testing::FakeView;
using testing::RecordingLink;
using Calls = std::vector<std::string>;
namespace ids = positioning_panel;

// 2000-01-01 12:00 UTC: local sidereal time 19.997375 h (19:59:50.55) at 19.5 degrees east.
const sys::UtcTime kJ2000{2000, 1, 1, 12, 0, 0};

// Runs the panel on its own, against a view that holds only its controls, with the model reading a
// fixed clock. initialise fills the view before each test.
class PositioningPanelTest : public ::testing::Test {
protected:
    void SetUp() override { panel.initialise(view); }

    // Writes both target fields without sending any command; callers then send goto or a clock
    // tick.
    void type(const char* ra, const char* dec) {
        view.setText(ids::kTargetRa, ra);
        view.setText(ids::kTargetDec, dec);
    }

    // Declaration order matters: C++ builds the clock before the model, and the model and link
    // before the panel that takes them.
    FixedUtcClock clock{kJ2000};
    AppModel model{clock};
    RecordingLink link;
    FakeView view{ids::controlIds};
    PositioningPanel panel{link, model};
};

// RA must lie in [0, 24) hours, as hours or h:m:s with minutes below 60. Dec must lie within ±90
// degrees. Unit letters, doubled signs and empty fields are refused. Each goto names exactly one
// field and its range, and the link gets no call.
TEST_F(PositioningPanelTest, TargetsOutOfRangeOrMistypedAreRefusedAndNothingIsSent) {
    const struct {
        const char* ra;
        const char* dec;
        ControlId refused;
    } rows[] = {
        {"24:00:00", "0", ids::kTargetRa},
        {"24", "0", ids::kTargetRa},
        {"-1", "0", ids::kTargetRa},
        {"5:60:00", "0", ids::kTargetRa},
        {"5h30m", "0", ids::kTargetRa},
        {"", "0", ids::kTargetRa},
        {"5", "90.5", ids::kTargetDec},
        {"5", "-90:00:01", ids::kTargetDec},
        {"5", "--5", ids::kTargetDec},
        {"5", "", ids::kTargetDec},
        // Both wrong: the RA is named first.
        {"25", "91", ids::kTargetRa},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.ra) + " / " + row.dec);
        view.invalidInputs.clear();
        type(row.ra, row.dec);
        EXPECT_TRUE(panel.onCommand(view, ids::kGoto));
        ASSERT_EQ(view.invalidInputs.size(), 1u);
        EXPECT_EQ(view.invalidInputs[0].first, row.refused);
        const std::string range =
            row.refused == ids::kTargetRa ? "0 up to below 24 hours" : "-90 to +90 degrees";
        EXPECT_NE(view.invalidInputs[0].second.find(range), std::string::npos)
            << view.invalidInputs[0].second;
    }
    EXPECT_TRUE(link.calls.empty());
}

// RA is hours × 15 × 3600: 5.5 h gives 297000, and 23:59:59 is 86399 s × 15 = 1295985. Dec is
// degrees × 3600: 90 gives 324000. A leading minus covers the whole field even at zero degrees, so
// -00:30 gives -1800. 0.02 s of time is 0.3".
TEST_F(PositioningPanelTest, GotoSendsTheTargetInArcsecondsAsTheCommandLineDoes) {
    const struct {
        const char* ra;
        const char* dec;
        const char* expected;
    } rows[] = {
        {"05:30:00", "-12:30:00", "startPositioning(297000,-45000)"},
        {" 5.5 ", "+45", "startPositioning(297000,162000)"},  // blanks around a field are no error
        {"0", "-00:30", "startPositioning(0,-1800)"},
        {"23:59:59", "90", "startPositioning(1295985,324000)"},
        {"12:00:00.02", "-0:00:00.4", "startPositioning(648000,0)"},  // 0.3 and -0.4 round away
    };
    for (const auto& row : rows) {
        link.calls.clear();
        type(row.ra, row.dec);
        EXPECT_TRUE(panel.onCommand(view, ids::kGoto));
        EXPECT_EQ(link.calls, Calls{row.expected}) << row.ra << " / " << row.dec;
    }
    EXPECT_TRUE(view.invalidInputs.empty());
}

TEST_F(PositioningPanelTest, StopAndPierSideMakeTheirOneCall) {
    EXPECT_TRUE(panel.onCommand(view, ids::kStop));
    EXPECT_EQ(link.calls, Calls{"stopMove(4)"});

    // The list starts on the east side, where every connection puts the link.
    EXPECT_EQ(view.text(ids::kPierSide), "East side: Scope looks to west.");
    // List indexes 0 to 3 send setPierSide(1), (3), (2) and (4) in that order.
    const std::vector<std::string> modes = {"setPierSide(1)", "setPierSide(3)", "setPierSide(2)",
                                            "setPierSide(4)"};
    ASSERT_EQ(view.control(ids::kPierSide).entries.size(), modes.size());
    for (size_t i = 0; i < modes.size(); ++i) {
        link.calls.clear();
        view.selectEntry(ids::kPierSide, static_cast<int32_t>(i));
        EXPECT_TRUE(panel.onCommand(view, ids::kSetPierSide));
        EXPECT_EQ(link.calls, Calls{modes[i]}) << view.text(ids::kPierSide);
    }
    link.calls.clear();
    // An empty selection sends nothing, and an unknown command id is reported as not handled.
    view.setText(ids::kPierSide, "");
    panel.onCommand(view, ids::kSetPierSide);
    EXPECT_TRUE(link.calls.empty());
    EXPECT_FALSE(panel.onCommand(view, 999));
}

// The sidereal time of 19.997375 h is shown rounded as 19:59:51. The hour angle is LST − RA. For
// 18 h it is 1.997375 h, shown as +01:59:51. For 22 h it is −2.002625 h, shown as −02:00:09. For 7
// h it is 12.997375 h, wrapped to −11.002625 h. An empty or refused RA leaves the hour angle
// blank.
TEST_F(PositioningPanelTest, ClockTickShowsSiderealTimeAndTheTargetsHourAngle) {
    const struct {
        const char* ra;
        const char* hourAngle;
    } rows[] = {
        {"18:00:00", "+01:59:51"},  // west of the meridian
        {"22:00:00", "-02:00:09"},  // east of it
        {"07:00:00", "-11:00:09"},  // 13 h west is 11 h east
        {"19:59:50.55", "+00:00:00"},
        {"", ""},  // no target, no hour angle
        {"25:00", ""},
    };
    for (const auto& row : rows) {
        type(row.ra, "0");
        panel.onClockTick(view);
        EXPECT_EQ(view.text(ids::kSiderealTime), "19:59:51");
        EXPECT_EQ(view.text(ids::kHourAngle), row.hourAngle) << row.ra;
    }
    // The clock moves on: an hour of UTC is a little more than an hour of sidereal time.
    clock.set({2000, 1, 1, 13, 0, 0});
    type("18:00:00", "0");
    panel.onClockTick(view);
    EXPECT_EQ(view.text(ids::kSiderealTime), "21:00:00");
    EXPECT_EQ(view.text(ids::kHourAngle), "+03:00:00");
    // Clock ticks never call the link.
    EXPECT_TRUE(link.calls.empty());
}

// The sidereal time is rounded to the second and wrapped into a day: 23.99999 h is 86399.96 s,
// which rounds to 86400 and shows as 00:00:00. The hour angle is kept within ±12 h, and both −12
// and +12 stay as they are. For example 25.3 − 13.2 = 12.1 h becomes −11.9 h, shown as −11:54:00.
TEST(PositioningPanelText, SiderealTimeWrapsIntoADayAndHourAnglesIntoHalfADay) {
    EXPECT_EQ(PositioningPanel::siderealTimeText(24.8), "00:48:00");  // the unwrapped sum may pass 24
    EXPECT_EQ(PositioningPanel::siderealTimeText(23.99999), "00:00:00");
    EXPECT_EQ(PositioningPanel::siderealTimeText(1.3), "01:18:00");
    const struct {
        double lst, ra;
        const char* text;
    } rows[] = {
        {1, 23, "+02:00:00"},     {23, 1, "-02:00:00"},
        {24.8, 0.8, "+00:00:00"}, {0, 12, "-12:00:00"},
        {12, 0, "+12:00:00"},     {25.3, 13.2, "-11:54:00" /* 12.1 h west is 11.9 h east */},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PositioningPanel::hourAngleText(row.lst, row.ra), row.text) << row.lst << " " << row.ra;
}

// The panel inside the main window.
TEST(PositioningPanelInMainWindow, ActsOnlyOnceConnectedAndFollowsTheClock) {
    FixedUtcClock clock{kJ2000};
    AppModel model{clock};
    RecordingLink link;
    sys::PortDirectory ports;
    FakeView view{testing::mainWindowIds()};
    DlgMain dlg(link, model, ports, testing::noSerialPorts);
    testing::wire(model, link, dlg, view);

    // Before a connection every device control is disabled, while the target fields stay usable.
    for (const ControlId id : ids::deviceControlIds) EXPECT_FALSE(view.isEnabled(id)) << id;
    // A target can be typed before connecting and already shows its hour angle.
    EXPECT_TRUE(view.isEnabled(ids::kTargetRa));
    EXPECT_TRUE(view.isEnabled(ids::kTargetDec));
    // The sidereal time is already filled in before any tick.
    EXPECT_EQ(view.text(ids::kSiderealTime), "19:59:51");
    view.setText(ids::kTargetRa, "18");
    dlg.onClockTick();
    EXPECT_EQ(view.text(ids::kHourAngle), "+01:59:51");

    model.onConnected(static_cast<int32_t>(StatusCode::ConnectionEstablished), DeviceInfo{},
                      EncoderSettings{});
    view.deliverQueued(dlg);
    for (const ControlId id : ids::deviceControlIds) EXPECT_TRUE(view.isEnabled(id)) << id;

    view.setText(ids::kTargetDec, "45");
    EXPECT_TRUE(dlg.onCommand(ids::kGoto));
    EXPECT_TRUE(dlg.onCommand(ids::kStop));
    // 18 h gives 972000" and 45° gives 162000".
    EXPECT_EQ(link.calls, (Calls{"startPositioning(972000,162000)", "stopMove(4)"}));

    // Unwired before the locals on the stack are destroyed.
    testing::unwire(model);
}

}  // namespace
}  // namespace qv2::ui
