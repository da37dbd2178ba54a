// The format assistant panel in the main window: what Start sends and refuses, a whole run
// over readings that a controller with a Gray encoder would give, Apply best, Cancel, and the
// original format put back after a lost link once the link is up again.
#include "ui/format_assistant_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_view.h"
#include "model/app_model.h"
#include "model/status.h"
#include "sim/absolute_encoder.h"
#include "sys/port_directory.h"
#include "ui/dlg_main.h"

namespace qv2::ui {
namespace {

using testing::FakeView;
using testing::RecordingLink;
namespace ids = format_assistant;

// The RA encoder as built: Gray, 24 bits a turn, 12 turn bits. The controller starts with
// plain binary configured.
const sim::EncoderAxisFormat kTruth{0x02, 0, 24, 12};

// The format the simulated controller holds at connect. RA is plain binary (flags 0) with the same
// 24/12 bit counts as kTruth, so only the Gray flag is wrong. Dec gets its own values, which the
// tests expect Apply best to carry over unchanged. formatCall(startFormat()) is the call that
// shows the original was written back.
EncoderFormat startFormat() {
    EncoderFormat f;
    f.raFlags = 0;
    f.raBitsPerRev = 24;
    f.raRevBits = 12;
    f.raLeadingBits = 0;
    f.decFlags = 0;
    f.decBitsPerRev = 23;
    f.decRevBits = 0;
    f.decLeadingBits = 1;
    return f;
}

// Builds the text RecordingLink records for a format write, so whole calls can be compared. The
// format is put in wire order and its eight bytes are joined with commas, closing with ')'.
std::string formatCall(const EncoderFormat& f) {
    const EncoderWireFormat w = wireOrder(f);
    std::string text = "writeEncoderFormat(";
    for (int i = 0; i < 8; ++i) text += std::to_string(w.bytes[i]) + (i < 7 ? "," : ")");
    return text;
}

// One main window wired to the fake view and the recording link. followWrites and runMonitor act
// as the controller: they read its state back from the recorded calls and feed monitor samples to
// the model.
class FormatAssistantPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown unwires before the fixture's members are destroyed, so dlg is never left wired
        // to the model. noSerialPorts leaves only the simulator in the port list.
        dlg = std::make_unique<DlgMain>(link, model, ports, testing::noSerialPorts);
        testing::wire(model, link, *dlg, view);
    }
    void TearDown() override { testing::unwire(model); }

    // Reports a connection whose settings hold `format` and makes it what the simulated controller
    // decodes with. The queued messages are then delivered so the panel sees the connection at
    // once. 1843200 microsteps a turn is the same divisor runMonitor uses to turn position into
    // turns.
    void connect(const EncoderFormat& format) {
        DeviceInfo info;
        info.raMicrosteps = 1843200;
        info.decMicrosteps = 1843200;
        EncoderSettings settings;
        settings.format = format;
        configured = format;
        model.onConnected(code(StatusCode::ConnectionEstablished), info, settings);
        view.deliverQueued(*dlg);
    }

    // What the controller decodes with: the last format written.
    void followWrites() {
        // Only calls recorded since the last pass are examined, so each write and move is applied
        // once.
        for (size_t i = seenCalls; i < link.calls.size(); ++i) {
            const std::string& call = link.calls[i];
            // rfind(...,0)==0 is a prefix test. substr(19) skips the 19 characters of
            // "writeEncoderFormat(". Each byte is then read together with the ',' or ')' after it.
            if (call.rfind("writeEncoderFormat(", 0) == 0) {
                std::istringstream in(call.substr(19));
                uint8_t w[8];
                for (uint8_t& b : w) {
                    int value = 0;
                    char separator = 0;
                    in >> value >> separator;
                    b = static_cast<uint8_t>(value);
                }
                // Each write bumps formatSerial, so every sample taken after it carries a new
                // serial along with the new format.
                configured = fromWireOrder(w);
                ++formatSerial;
            }
            // Only an RA move (direction 2) sets the simulated axis going, at 462 microsteps a
            // second whatever speed index was asked. Any stopMove halts it.
            if (call.rfind("startMove(2", 0) == 0) speed = 462;
            if (call.rfind("stopMove", 0) == 0) speed = 0;
        }
        seenCalls = link.calls.size();
    }

    // Lets the monitor run for `seconds`: a reading every 20 ms, handed over in batches.
    void runMonitor(double seconds) {
        // Each batch is 12 samples of 20 ms (240 ms), with seconds*4 batches. runMonitor(15) gives
        // 60 batches and 720 samples, about 14.4 s of simulated time. A write made during a batch
        // takes effect from the next batch.
        for (int batch = 0; batch < seconds * 4; ++batch) {
            followWrites();
            for (int i = 0; i < 12; ++i) {
                micros += 20'000;
                // At 462 a second, each 20 ms step adds 9.24 microsteps.
                position += speed * 0.02;
                MonitorSample s;
                s.monotonicMicros = micros;
                // The encoder always produces the true Gray word; the +0.1 turn keeps the reading
                // off zero. decodeCount then reads that word with the configured format, so a
                // wrong candidate yields a garbled count, as a misconfigured controller would.
                const sim::SsiWord word(kTruth, sim::encoderData(kTruth, position / 1843200.0 + 0.1));
                s.raCount = static_cast<uint32_t>(
                    sim::decodeCount(word, {configured.raFlags, configured.raLeadingBits,
                                            configured.raBitsPerRev, configured.raRevBits}));
                s.format = configured;
                s.formatSerial = formatSerial;
                s.raManualSpeed = speed;
                model.onMonitorSample(s);
            }
            // The panel sees samples 12 at a time, as a batched hand-over would give them.
            view.deliverQueued(*dlg);
        }
    }

    std::vector<std::string> callsSince(size_t from) const {
        return {link.calls.begin() + static_cast<std::ptrdiff_t>(from), link.calls.end()};
    }

    RecordingLink link;
    AppModel model;
    sys::PortDirectory ports;
    FakeView view{testing::mainWindowIds()};
    std::unique_ptr<DlgMain> dlg;

    // The format the simulated controller decodes with: set by connect() and replaced by each
    // recorded write.
    EncoderFormat configured;
    uint32_t formatSerial = 0;
    size_t seenCalls = 0;
    int32_t speed = 0;
    double position = 0;
    // Sample times start at 5 s and step by 20 ms.
    int64_t micros = 5'000'000;
};

TEST_F(FormatAssistantPanelTest, StartWaitsForAConnectionAndRefusesMistypedFieldsWithoutSendingAnything) {
    // Before any connection, the panel's buttons are off and the fields hold their defaults: RA,
    // speed 8.
    EXPECT_FALSE(view.isEnabled(ids::kStart));
    EXPECT_FALSE(view.isEnabled(ids::kCancel));
    EXPECT_FALSE(view.isEnabled(ids::kApplyBest));
    EXPECT_EQ(view.text(ids::kAxis), "RA");
    EXPECT_EQ(view.text(ids::kSpeed), "8");
    connect(startFormat());
    EXPECT_TRUE(view.isEnabled(ids::kStart));

    const struct {
        const char* speed;
        const char* bits;
        ControlId refused;
    } rows[] = {
        {"32", "", ids::kSpeed},
        {"", "", ids::kSpeed},
        {"-1", "", ids::kSpeed},
        {"8", "24/12", ids::kExtraBits},
        {"8", "24/12/0,x", ids::kExtraBits},
        {"8", "0/0/0", ids::kExtraBits},
    };
    const size_t before = link.calls.size();
    // Each row sets both fields before a Start that must be refused. The rows are: a speed of 32,
    // an empty speed, a negative speed, two bit fields instead of three, trailing text, and all
    // zeros.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.speed) + " | " + row.bits);
        view.invalidInputs.clear();
        view.setText(ids::kSpeed, row.speed);
        view.setText(ids::kExtraBits, row.bits);
        // onCommand reports the command handled even when the input is refused. Exactly one field
        // is reported per press.
        EXPECT_TRUE(dlg->onCommand(ids::kStart));
        ASSERT_EQ(view.invalidInputs.size(), 1u);
        EXPECT_EQ(view.invalidInputs[0].first, row.refused);
    }
    // No row may reach the link.
    EXPECT_EQ(link.calls.size(), before);
}

TEST_F(FormatAssistantPanelTest, ARunRanksTheTrueFormatFirstAndApplyBestWritesItWithoutStoring) {
    connect(startFormat());
    const size_t before = link.calls.size();
    dlg->onCommand(ids::kStart);
    // Start sends exactly these two calls. The move is on RA (direction 2) at the speed field's 8.
    EXPECT_EQ(callsSince(before), (std::vector<std::string>{"setMonitor(0,0)", "startMove(2,8)"}));
    EXPECT_TRUE(view.isEnabled(ids::kCancel));
    EXPECT_FALSE(view.isEnabled(ids::kStart));
    EXPECT_FALSE(view.isEnabled(ids::kAxis));

    // 15 s of samples is enough to finish the run. The panel then lists four ranked candidates,
    // with the true format at score 100.
    runMonitor(15);
    const std::vector<std::string>& results = view.control(ids::kResults).entries;
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0], "1. Gray 24/12/0  score 100");
    EXPECT_EQ(view.text(ids::kRunStatus).rfind("Done", 0), 0u) << view.text(ids::kRunStatus);
    // The run ended with the original back and the monitor off.
    EXPECT_EQ(link.calls[link.calls.size() - 2], formatCall(startFormat()));
    EXPECT_EQ(link.calls.back(), "setMonitor(-1,0)");
    EXPECT_TRUE(view.isEnabled(ids::kApplyBest));
    EXPECT_TRUE(view.isEnabled(ids::kStart));

    // The best candidate is the start format with RA switched to Gray. Applying it writes it and
    // updates the window's copy and fields, but storeSettings is never called.
    EncoderFormat best = startFormat();
    best.raFlags = 0x02;
    dlg->onCommand(ids::kApplyBest);
    EXPECT_EQ(link.calls.back(), formatCall(best));
    EXPECT_EQ(model.windowCopy.encoderSettings.format.raFlags, 0x02);
    EXPECT_EQ(view.text(main_window::kRaBitsPerRev), "24");
    for (const std::string& call : link.calls) EXPECT_NE(call, "storeSettings()");
}

// The ranking outlives the run; the other axis' format written since (a new connection, the
// format dialog, a restore) must not be overwritten with the one it had at Start.
TEST_F(FormatAssistantPanelTest, ApplyBestKeepsTheOtherAxisAsTheControllerHoldsItNow) {
    connect(startFormat());
    dlg->onCommand(ids::kStart);
    runMonitor(15);
    ASSERT_TRUE(view.isEnabled(ids::kApplyBest));

    EncoderFormat now = startFormat();
    now.decFlags = 0x02;
    now.decBitsPerRev = 20;
    // The link drops and comes back with a different Dec format. The ranking stays, but Apply best
    // must take Dec from this newer connection.
    model.onPortClosed();
    view.deliverQueued(*dlg);
    connect(now);
    ASSERT_TRUE(view.isEnabled(ids::kApplyBest));

    EncoderFormat best = now;
    best.raFlags = 0x02;
    dlg->onCommand(ids::kApplyBest);
    EXPECT_EQ(link.calls.back(), formatCall(best));
    EXPECT_EQ(model.windowCopy.encoderSettings.format.decBitsPerRev, 20);
}

TEST_F(FormatAssistantPanelTest, CancelStopsTheAxisAndPutsTheOriginalBack) {
    connect(startFormat());
    // Entry 1 selects Dec, which the panel moves with direction 0.
    view.selectEntry(ids::kAxis, 1);
    dlg->onCommand(ids::kStart);
    EXPECT_EQ(link.calls.back(), "startMove(0,8)");
    const size_t before = link.calls.size();
    dlg->onCommand(ids::kCancel);
    // With no samples run, Cancel sends only the stop and the monitor call.
    EXPECT_EQ(callsSince(before), (std::vector<std::string>{"stopMove(0)", "setMonitor(-1,0)"}));
    EXPECT_NE(view.text(ids::kRunStatus).find("Cancelled"), std::string::npos);
    EXPECT_FALSE(view.isEnabled(ids::kApplyBest));
}

TEST_F(FormatAssistantPanelTest, ALostLinkIsShownAndTheOriginalGoesBackOnceTheLinkIsUpAgain) {
    connect(startFormat());
    dlg->onCommand(ids::kStart);
    // Two seconds is enough for the run to have written some candidate. followWrites then picks up
    // a write from the last batch that runMonitor did not apply.
    runMonitor(2);  // a candidate other than the original is written
    followWrites();
    const EncoderFormat candidate = configured;
    ASSERT_NE(formatCall(candidate), formatCall(startFormat()));

    // Losing the port mid-run leaves the candidate in the controller, so the status says so. Start
    // and Cancel stay off until a reconnect.
    model.onPortClosed();
    view.deliverQueued(*dlg);
    EXPECT_NE(view.text(ids::kRunStatus).find("could not be put back"), std::string::npos);
    EXPECT_FALSE(view.isEnabled(ids::kStart));
    EXPECT_FALSE(view.isEnabled(ids::kCancel));

    const size_t before = link.calls.size();
    // On the new connection the panel stops the RA axis and writes the original back. No monitor
    // call is sent, since that connection begins with the monitor off.
    connect(candidate);  // the controller still decodes with the candidate
    // The new connection starts with the monitor off: nothing to give back there.
    EXPECT_EQ(callsSince(before), (std::vector<std::string>{"stopMove(2)", formatCall(startFormat())}));
    EXPECT_NE(view.text(ids::kRunStatus).find("put back"), std::string::npos);
    EXPECT_TRUE(view.isEnabled(ids::kStart));
}

TEST_F(FormatAssistantPanelTest, TheMonitorPanelsSettingIsGivenBackAfterTheRun) {
    connect(startFormat());
    // Rate entry 2 and the motor option make the monitor call distinct, so that exact call can be
    // checked for coming back.
    view.setChecked(monitor_panel::kMonitorOn, true);
    view.selectEntry(monitor_panel::kRate, 2);
    view.setChecked(monitor_panel::kWithMotor, true);
    dlg->onCommand(monitor_panel::kMonitorOn);
    ASSERT_TRUE(dlg->monitorPanel().running());
    const std::string monitorSetting = link.calls.back();
    dlg->onCommand(ids::kStart);
    dlg->onCommand(ids::kCancel);
    // Cancel ends with the monitor panel's own call repeated.
    EXPECT_EQ(link.calls.back(), monitorSetting);
}

// The monitor's switch, rate and motor choice wait while a run has the link's monitor: a
// switch-off during the run would leave the link reading at the end for a panel that shows off.
TEST_F(FormatAssistantPanelTest, TheMonitorControlsWaitWhileARunHoldsTheMonitor) {
    connect(startFormat());
    view.setChecked(monitor_panel::kMonitorOn, true);
    dlg->onCommand(monitor_panel::kMonitorOn);
    const std::string monitorSetting = link.calls.back();
    dlg->onCommand(ids::kStart);
    for (const ControlId id : {monitor_panel::kMonitorOn, monitor_panel::kRate, monitor_panel::kWithMotor})
        EXPECT_FALSE(view.isEnabled(id)) << id;

    const size_t before = link.calls.size();
    // A switch-off that arrives anyway is undone. No call goes out, the box is checked again, and
    // the panel keeps running.
    view.setChecked(monitor_panel::kMonitorOn, false);  // a click the view let through
    dlg->onCommand(monitor_panel::kMonitorOn);
    EXPECT_EQ(link.calls.size(), before);
    EXPECT_TRUE(view.isChecked(monitor_panel::kMonitorOn));
    EXPECT_TRUE(dlg->monitorPanel().running());

    // Once the run completes, the monitor panel's last call is sent again and its controls are
    // re-enabled.
    runMonitor(15);  // the run completes
    ASSERT_FALSE(view.isEnabled(ids::kCancel));
    EXPECT_EQ(link.calls.back(), monitorSetting);
    for (const ControlId id : {monitor_panel::kMonitorOn, monitor_panel::kRate, monitor_panel::kWithMotor})
        EXPECT_TRUE(view.isEnabled(id)) << id;
}

TEST_F(FormatAssistantPanelTest, AnErrorStatusEndsTheRunAndPutsTheOriginalBack) {
    connect(startFormat());
    dlg->onCommand(ids::kStart);
    runMonitor(2);
    // A communication error mid-run ends it like Cancel, writing the original back. The error text
    // also shows in the run status.
    model.showStatus(code(StatusCode::ErrorCommunication));
    view.deliverQueued(*dlg);
    EXPECT_EQ(link.calls[link.calls.size() - 2], formatCall(startFormat()));
    EXPECT_NE(view.text(ids::kRunStatus).find("Error: Communication error"), std::string::npos);
    EXPECT_TRUE(view.isEnabled(ids::kStart));
}

}  // namespace
}  // namespace qv2::ui
