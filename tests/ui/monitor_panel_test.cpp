// The monitor panel's logic: switching the link's monitor on and off with the chosen rate, the
// fields a reading fills, pause, clear and the CSV export; against the in-memory view and a
// recording link, with readings handed through the relay as the link would.
#include "ui/monitor_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_view.h"
#include "model/app_model.h"
#include "model/status.h"
#include "support/scratch_folder.h"
#include "sys/port_directory.h"
#include "ui/dlg_main.h"
#include "workbench/monitor_csv.h"

namespace qv2::ui {
namespace {

using testing::FakeView;
using testing::noSerialPorts;
using testing::RecordingLink;
using Calls = std::vector<std::string>;
namespace ids = monitor_panel;

// Microsteps per revolution: 1296000 arcseconds in a turn divided by 2592000 gives the half
// arcsecond per microstep used below for speeds and motor positions.
constexpr uint32_t kMicrosteps = 2'592'000;  // half an arcsecond a microstep
// Encoder bits per revolution: 1296000 / 2^20 gives the arcseconds per count, so 100 counts are
// about 123.6".
constexpr uint8_t kBits = 20;                // 1.2359619140625 arcsec a count

// Builds a main window wired to the model, the recording link and the fake view. Readings fed
// through the model reach the panel only when deliver() hands the queued news to the dialog.
class MonitorPanelTest : public ::testing::Test {
public:
    void SetUp() override {
        dlg = std::make_unique<DlgMain>(link, model, ports, noSerialPorts);
        // Connects the model's news to the dialog and view; TearDown undoes it before the members
        // go.
        testing::wire(model, link, *dlg, view);
    }
    void TearDown() override { testing::unwire(model); }

    // Reports a successful connection with the same microsteps on both axes and default encoder
    // settings, then delivers it so the panel is in the connected state before the next step.
    void connect() {
        DeviceInfo info;
        info.raMicrosteps = kMicrosteps;
        info.decMicrosteps = kMicrosteps;
        info.raMaxSpeed = 4000;  // 2000 arcsec/s
        info.decMaxSpeed = 4000;
        model.onConnected(static_cast<int32_t>(StatusCode::ConnectionEstablished), info, EncoderSettings{});
        view.deliverQueued(*dlg);
    }

    // Sets the box in the view first and then sends its command, as a click would; the dialog must
    // report the command as handled.
    void setChecked(ControlId id, bool on) {
        view.setChecked(id, on);
        EXPECT_TRUE(dlg->onCommand(id)) << id;
    }
    void choose(ControlId list, int index) {
        view.selectEntry(list, index);
        EXPECT_TRUE(dlg->onCommand(list));
    }

    // One reading every 100 ms from the link thread's side of the relay.
    void feed(uint32_t raCount, uint32_t decCount, int32_t raSpeed = 0, uint8_t tracking = 0,
              int32_t raMotor = 0, bool withMotor = false) {
        // Each reading gets the next sequence number and a monotonic time 100 ms after the last,
        // and its UTC time is a fixed base plus that monotonic time.
        MonitorSample s;
        s.sequence = sequence;
        s.monotonicMicros = int64_t{sequence} * 100'000;
        s.utcMicros = 1'709'210'096'000'000 + s.monotonicMicros;
        s.raCount = raCount;
        s.decCount = decCount;
        // Arcseconds as count × 1296000 >> 20, worked in 64 bits so the product cannot overflow;
        // for example 500400 counts give 618475".
        s.raArcsec = static_cast<uint32_t>(uint64_t{raCount} * 1296000 >> kBits);
        s.decArcsec = static_cast<uint32_t>(uint64_t{decCount} * 1296000 >> kBits);
        s.format.raBitsPerRev = kBits;
        s.format.decBitsPerRev = kBits;
        s.raManualSpeed = raSpeed;
        s.tracking = tracking;
        s.hasAxisPositions = withMotor ? 1 : 0;
        s.raAxisPosition = raMotor;
        ++sequence;
        // The sample is only queued here; nothing on the view changes until deliver().
        model.onMonitorSample(s);
    }
    void deliver() { view.deliverQueued(*dlg); }
    const MonitorPanel& panel() const { return dlg->monitorPanel(); }

    RecordingLink link;
    AppModel model;
    sys::PortDirectory ports;
    FakeView view{testing::mainWindowIds()};
    std::unique_ptr<DlgMain> dlg;
    uint32_t sequence = 0;
};

// Before a connection the switch is disabled, and checking it through the view is undone by the
// panel with no call to the link. The rate list starts on its first entry.
TEST_F(MonitorPanelTest, CannotBeSwitchedOnWhileNotConnected) {
    EXPECT_FALSE(view.isEnabled(ids::kMonitorOn));
    EXPECT_EQ(view.text(ids::kRate), "As fast as possible");
    setChecked(ids::kMonitorOn, true);
    EXPECT_FALSE(view.isChecked(ids::kMonitorOn));
    EXPECT_FALSE(panel().running());
    EXPECT_EQ(link.calls, Calls{});
}

TEST_F(MonitorPanelTest, SwitchSendsTheChosenRateAndMotorChoice) {
    connect();
    EXPECT_TRUE(view.isEnabled(ids::kMonitorOn));
    struct Step {
        const char* what;
        std::function<void(MonitorPanelTest&)> act;
        Calls calls;
    };
    // List index to interval in ms: 0 → 0, 1 → 100, 2 → 250, 3 → 1000. Switching off sends -1, and
    // the second argument follows the motor-position box. Changes while off send nothing, but a
    // rate picked while off is used when the monitor is switched on.
    const Step steps[] = {
        {"rate chosen while off: nothing sent", [](MonitorPanelTest& t) { t.choose(ids::kRate, 2); }, {}},
        {"on at 4 per second",
         [](MonitorPanelTest& t) { t.setChecked(ids::kMonitorOn, true); },
         {"setMonitor(250,0)"}},
        {"motor positions asked while on",
         [](MonitorPanelTest& t) { t.setChecked(ids::kWithMotor, true); },
         {"setMonitor(250,1)"}},
        {"full rate while on", [](MonitorPanelTest& t) { t.choose(ids::kRate, 0); }, {"setMonitor(0,1)"}},
        {"once a second", [](MonitorPanelTest& t) { t.choose(ids::kRate, 3); }, {"setMonitor(1000,1)"}},
        {"ten a second", [](MonitorPanelTest& t) { t.choose(ids::kRate, 1); }, {"setMonitor(100,1)"}},
        {"off", [](MonitorPanelTest& t) { t.setChecked(ids::kMonitorOn, false); }, {"setMonitor(-1,0)"}},
        {"off again: nothing more", [](MonitorPanelTest& t) { t.setChecked(ids::kMonitorOn, false); }, {}},
        {"motor choice while off", [](MonitorPanelTest& t) { t.setChecked(ids::kWithMotor, false); }, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Cleared per step so each step is checked only against its own calls.
        link.calls.clear();
        step.act(*this);
        EXPECT_EQ(link.calls, step.calls);
    }
}

// After five readings: 500400 counts give 618475", which is 171°47'55". The measured rate is 100
// counts per 0.1 s × 1.23596 = 1235.96"/s, and the expected rate is 2000 microsteps/s × 0.5" =
// 1000"/s.
TEST_F(MonitorPanelTest, ReadingsFillBothAxesFields) {
    connect();
    setChecked(ids::kMonitorOn, true);
    // RA moves at 100 counts a reading under a manual speed of 2000 microsteps/s (1000"/s
    // expected, 1236"/s seen); Dec stands still; the second batch has one RA jump.
    for (uint32_t i = 0; i < 5; ++i) feed(500000 + 100 * i, 1000, 2000);
    deliver();
    EXPECT_EQ(view.text(ids::kRaCount), "500400");
    EXPECT_EQ(view.text(ids::kRaArcsec), "618475");
    EXPECT_EQ(view.text(ids::kRaAngle), "+171:47:55");
    EXPECT_EQ(view.text(ids::kRaRate), "+1235.96\"/s");
    EXPECT_EQ(view.text(ids::kRaExpectedRate), "+1000.00\"/s");
    EXPECT_EQ(view.text(ids::kDecRate), "+0.00\"/s");
    EXPECT_EQ(view.text(ids::kDecExpectedRate), "+0.00\"/s");
    EXPECT_EQ(view.text(ids::kRaJumps), "none");
    // Stays empty because these readings carry no motor positions.
    EXPECT_EQ(view.text(ids::kRaDriveError), "");
    // Five readings over 0.4 s make four intervals, which gives 10.0 per second.
    EXPECT_EQ(view.text(ids::kReadings), "5 readings, 10.0 per second");

    feed(500000 + 100 * 5 + 50000, 1000, 0, 1);  // 50100 counts, 61922" in 0.1 s: a jump
    feed(500000 + 100 * 5 + 50000, 1000, 0, 1);
    deliver();
    // The jump is 50100 counts × 1.2359619140625 = 61921.69", shown to one decimal. The repeated
    // reading at the same count after it adds no second jump.
    EXPECT_EQ(view.text(ids::kRaJumps), "1, last +61921.7\"");
    EXPECT_EQ(view.text(ids::kDecJumps), "none");
    // With tracking set and no manual speed, the expected RA rate is the sidereal 15.04"/s.
    EXPECT_EQ(view.text(ids::kRaExpectedRate), "+15.04\"/s");
    EXPECT_EQ(panel().history().jumpReadings(), 1u);
}

TEST_F(MonitorPanelTest, MotorAngleAndDriveErrorWhenTheControllerReportsPositions) {
    connect();
    // Checked before switching on, so the on command already asks for motor positions.
    setChecked(ids::kWithMotor, true);
    setChecked(ids::kMonitorOn, true);
    // The encoder turns 100 counts (123.6") a reading, the motor 300 microsteps (150"):
    // 26.4" lost each reading.
    for (int32_t i = 0; i < 3; ++i) feed(100000 + 100 * i, 0, 0, 0, 7200 + 300 * i, true);
    deliver();
    // 7200 + 300 × 2 = 7800 microsteps × 0.5" = 3900", which is 1°05'00".
    EXPECT_EQ(view.text(ids::kRaMotorAngle), "+01:05:00");  // 7800 microsteps
    // Summed over the two intervals: 2 × (123.6" − 150") = −52.8". Dec neither turns nor moves its
    // motor, so it shows +0.0".
    EXPECT_EQ(view.text(ids::kRaDriveError), "-52.8\"");
    EXPECT_EQ(view.text(ids::kDecDriveError), "+0.0\"");
}

TEST_F(MonitorPanelTest, PauseHoldsTheFieldsAndPlotWhileReadingsAreKept) {
    connect();
    setChecked(ids::kMonitorOn, true);
    feed(1000, 0);
    deliver();
    // Taken before pausing, to show that the plot is not redrawn while paused.
    const uint64_t shown = panel().plotChangeCount();
    setChecked(ids::kPause, true);
    feed(1100, 0);
    feed(1200, 0);
    deliver();
    EXPECT_EQ(view.text(ids::kRaCount), "1000");
    EXPECT_EQ(panel().plotChangeCount(), shown);
    // All three readings are stored even though only the first is shown.
    EXPECT_EQ(panel().history().readings(), 3u);
    setChecked(ids::kPause, false);
    // Unpausing shows the newest reading at once, without another deliver().
    EXPECT_EQ(view.text(ids::kRaCount), "1200");
    EXPECT_NE(panel().plotChangeCount(), shown);
}

TEST_F(MonitorPanelTest, PortClosedSwitchesTheMonitorOffAndLaterReadingsAreIgnored) {
    connect();
    setChecked(ids::kMonitorOn, true);
    feed(1000, 0);
    deliver();
    link.calls.clear();
    model.onPortClosed();
    // This reading is queued after the close and is dropped when it is delivered.
    feed(2000, 0);  // already under way when the port closed
    deliver();
    EXPECT_FALSE(view.isChecked(ids::kMonitorOn));
    EXPECT_FALSE(view.isEnabled(ids::kMonitorOn));
    EXPECT_FALSE(panel().running());
    EXPECT_EQ(panel().history().readings(), 1u);
    EXPECT_EQ(view.text(ids::kRaCount), "1000") << "the last run stays readable";
    EXPECT_EQ(link.calls, Calls{}) << "a closed port takes no command";
    setChecked(ids::kMonitorOn, true);
    EXPECT_FALSE(view.isChecked(ids::kMonitorOn));
    EXPECT_EQ(link.calls, Calls{});

    // Connected again, a new run starts from nothing.
    connect();
    setChecked(ids::kMonitorOn, true);
    // A fresh run uses the list's first rate and the unchecked motor box, and switching on empties
    // the history and blanks the fields.
    EXPECT_EQ(link.calls, Calls{"setMonitor(0,0)"});
    EXPECT_TRUE(panel().history().empty());
    EXPECT_EQ(view.text(ids::kRaCount), "");
}

TEST_F(MonitorPanelTest, ClearAndExport) {
    qv2::testing::ScratchFolder scratch("qv2-monitor-panel-test");
    connect();
    // With no readings the export only says so and opens no file chooser.
    EXPECT_TRUE(dlg->onCommand(ids::kExportCsv));
    EXPECT_EQ(view.messages, std::vector<std::string>{"There are no monitor readings to export."});
    EXPECT_TRUE(view.suggestedFileNames.empty());

    setChecked(ids::kMonitorOn, true);
    for (uint32_t i = 0; i < 4; ++i) feed(1000 + i, 5);
    deliver();
    // With fileToSave empty the chooser counts as cancelled; the suggested name is still recorded.
    EXPECT_TRUE(dlg->onCommand(ids::kExportCsv));  // no file chosen: nothing written
    EXPECT_EQ(view.suggestedFileNames, std::vector<std::string>{"qv2-encoder-monitor.csv"});

    const std::string target = scratch.path("run.csv");
    view.fileToSave = target;
    EXPECT_TRUE(dlg->onCommand(ids::kExportCsv));
    const std::string csv = qv2::testing::ScratchFolder::contentsOf(target);
    EXPECT_EQ(csv, workbench::monitorCsv(panel().history()));
    // Four readings give five line ends, one more than the readings.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);
    // The line for sequence 3 carries the base UTC time plus 0.3 s, the monotonic 0.300 s and the
    // counts 1003 and 5.
    EXPECT_NE(csv.find("\n3,2024-02-29T12:34:56.300Z,0.300,1003,5,"), std::string::npos) << csv;

    // A folder that does not exist makes the write fail, and the failure is reported as a second
    // message.
    view.fileToSave = scratch.path("missing-folder/run.csv");
    EXPECT_TRUE(dlg->onCommand(ids::kExportCsv));
    ASSERT_EQ(view.messages.size(), 2u);
    EXPECT_EQ(view.messages[1].rfind("The monitor readings were not saved.", 0), 0u) << view.messages[1];

    const uint64_t before = panel().plotChangeCount();
    // Clear empties the history, redraws the plot and blanks the fields, while the monitor stays
    // on.
    EXPECT_TRUE(dlg->onCommand(ids::kClear));
    EXPECT_TRUE(panel().history().empty());
    EXPECT_NE(panel().plotChangeCount(), before);
    EXPECT_EQ(view.text(ids::kRaCount), "");
    EXPECT_EQ(view.text(ids::kReadings), "No readings");
    EXPECT_TRUE(panel().running()) << "clearing does not stop the monitor";
}

}  // namespace
}  // namespace qv2::ui
