// The desktop tool's objects with the real link against the built-in simulator: the window
// logic drives a connection, and the session then shuts down while the mount is tracking.
// Posted messages reach the logic on the test thread, as the window thread would deliver them.
#include "ui/app_session.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fake_view.h"
#include "sim/controller_model.h"
#include "sim/simulator_host.h"

namespace qv2::ui {
namespace {

using testing::FakeView;
using testing::noSerialPorts;
namespace ids = main_window;
using namespace std::chrono_literals;

TEST(AppSession, ShutsDownCleanlyWhileConnectedAndTrackingAndSendsNothingAtExit) {
    FakeView view{ids::controlIds};
    AppSession session(noSerialPorts);
    DlgMain& dlg = session.mainDlg();
    dlg.initialise(view);
    session.start();

    ASSERT_TRUE(dlg.onCommand(ids::kConnect));  // the simulator is the only entry
    ASSERT_TRUE(view.deliverUntil(dlg, [&] {
        return view.text(ids::kStatusLine) == "Connection established.";
    })) << view.text(ids::kStatusLine);
    EXPECT_EQ(view.text(ids::kRaGearRatio), "144");
    EXPECT_TRUE(view.isEnabled(ids::kTrackOn));

    const sim::SimulatorHost* simulator = dlg.portChooser().simulator();
    ASSERT_NE(simulator, nullptr);
    ASSERT_TRUE(dlg.onCommand(ids::kTrackOn));
    ASSERT_TRUE(simulator->waitUntil([](const sim::ControllerModel& m) { return m.tracking(); }, 5s));

    ASSERT_TRUE(dlg.onCommand(ids::kReadEncoders));
    ASSERT_TRUE(view.deliverUntil(dlg, [&] { return !view.text(ids::kRaPositionDms).empty(); }));

    session.shutDown();
    EXPECT_EQ(session.link(), nullptr);
    const uint64_t requestsAtExit = simulator->requestCount();
    // Two heartbeat intervals: a link still alive would have polled or sent by then.
    EXPECT_FALSE(simulator->waitForRequestCount(requestsAtExit + 1, 600ms));
    EXPECT_TRUE(simulator->tracking());  // the controller keeps the state it was in

    // Messages still queued reach no window now; commands are not taken any more.
    view.setText(ids::kStatusLine, "");
    view.deliverQueued(dlg);
    EXPECT_EQ(view.text(ids::kStatusLine), "");
    EXPECT_FALSE(dlg.onCommand(ids::kStop));
    session.shutDown();
}

// A port that cannot be opened: the status line says what it always said, and the operator
// is told which path failed and why.
TEST(AppSession, PortThatCannotBeOpenedIsExplainedBesideTheStatus) {
    FakeView view{ids::controlIds};
    AppSession session(noSerialPorts);
    DlgMain& dlg = session.mainDlg();
    dlg.initialise(view);
    session.start();

    view.setText(ids::kPortList, "/dev/qv2-no-such-port");
    ASSERT_TRUE(dlg.onCommand(ids::kConnect));
    ASSERT_TRUE(view.deliverUntil(dlg, [&] {
        return view.text(ids::kStatusLine) == "Error: Cannot open port.";
    })) << view.text(ids::kStatusLine);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].rfind("Cannot open /dev/qv2-no-such-port: no such device.", 0), 0u)
        << view.messages[0];
    session.shutDown();
}

}  // namespace
}  // namespace qv2::ui
