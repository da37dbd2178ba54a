// The log panel: statuses and traced frames with their times, the bound on its length, the
// trace ring that never blocks the link, copy and save. Against the in-memory view, with a
// clock the test sets, and once with the real link against the built-in simulator.
#include "ui/log_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fake_view.h"
#include "model/app_model.h"
#include "support/scratch_folder.h"
#include "sys/port_directory.h"
#include "ui/app_session.h"
#include "ui/dlg_main.h"

namespace qv2::ui {
namespace {

using testing::FakeView;
using testing::RecordingLink;
using testing::noSerialPorts;
using namespace std::chrono_literals;
namespace ids = main_window;
namespace log_ids = log_panel;

// Counts from midnight in its own time zone: the instant is the local time of day.
class FixedClock final : public sys::LocalClock {
public:
    // The instant is milliseconds since midnight, held in an atomic so a reader on another thread
    // never sees a half-written value.
    Instant now() const override { return Instant(std::chrono::milliseconds(millisecondsOfDay_.load())); }
    sys::LocalTimeOfDay timeOfDay(Instant instant) const override {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
        // Splits milliseconds into fields. For example, 21:07:33.250 is 76053250 ms: /3600000
        // gives 21; /60000 gives 1267, and %60 gives 7; /1000 gives 76053, and %60 gives 33; %1000
        // gives 250. The %24 wraps an advance past midnight.
        return {int32_t(ms / 3600000 % 24), int32_t(ms / 60000 % 60), int32_t(ms / 1000 % 60),
                int32_t(ms % 1000)};
    }
    void set(int hour, int minute, int second, int millisecond) {
        // 1000LL keeps the product in 64 bits.
        millisecondsOfDay_.store(((hour * 60 + minute) * 60 + second) * 1000LL + millisecond);
    }
    void advance(std::chrono::milliseconds by) { millisecondsOfDay_ += by.count(); }

private:
    std::atomic<int64_t> millisecondsOfDay_{0};
};

std::vector<std::string> linesOf(const LogBook& book) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < book.size(); ++i) lines.push_back(book.line(i));
    return lines;
}

// Calls the panel's sink directly, as the link would, with 0 as the second argument.
void traceFrame(LogPanel& panel, TraceDirection direction, std::initializer_list<uint8_t> frame) {
    const std::vector<uint8_t> bytes(frame);
    panel.traceSink().onTraceFrame(direction, 0, bytes.data(), bytes.size());
}

TEST(LogBook, TimeOfDayWithMilliseconds) {
    struct Case {
        sys::LocalTimeOfDay time;
        const char* text;
    };
    // Fields are zero-padded to two digits, and milliseconds to three, so 45 ms is ".045". A
    // second of 60 is printed as given.
    const Case cases[] = {
        {{0, 0, 0, 0}, "00:00:00.000"},
        {{9, 5, 7, 45}, "09:05:07.045"},
        {{23, 59, 60, 999}, "23:59:60.999"},  // a leap second
        {{12, 30, 0, 5}, "12:30:00.005"},
    };
    for (const Case& c : cases) EXPECT_EQ(LogBook::timeText(c.time), c.text);
}

TEST(LogBook, KeepsOnlyTheNewestLinesUpToItsCapacity) {
    LogBook book(3);
    for (int i = 1; i <= 5; ++i) book.add({10, 0, i, 0}, "line " + std::to_string(i));
    EXPECT_EQ(book.size(), 3u);
    EXPECT_EQ(book.text(), "10:00:03.000 line 3\n10:00:04.000 line 4\n10:00:05.000 line 5\n");
    EXPECT_EQ(LogBook().capacity(), 10000u);
}

class LogPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every line logged before the clock advances reads 21:07:33.250.
        clock.set(21, 7, 33, 250);
        dlg = std::make_unique<DlgMain>(link, model, ports, noSerialPorts);
        dlg->logPanel().setClock(clock);
        // Replaces the panel's trace source with one that records each sink handed over. Tests can
        // then check what the panel gives the link when the trace is switched.
        dlg->logPanel().setTraceSource([this](iProtocolTraceSink* sink) { sinksGiven.push_back(sink); });
        testing::wire(model, link, *dlg, view);
    }
    void TearDown() override { testing::unwire(model); }

    // Sets the box and then sends its command, as a click would.
    void switchTrace(bool on) {
        view.setChecked(log_ids::kProtocolTrace, on);
        EXPECT_TRUE(dlg->onCommand(log_ids::kProtocolTrace));
    }
    LogPanel& panel() { return dlg->logPanel(); }
    std::vector<std::string> lines() { return linesOf(panel().book()); }

    FixedClock clock;
    RecordingLink link;
    AppModel model;
    sys::PortDirectory ports;
    FakeView view{testing::mainWindowIds()};
    std::unique_ptr<DlgMain> dlg;
    std::vector<iProtocolTraceSink*> sinksGiven;
};

TEST_F(LogPanelTest, EveryStatusShownIsLoggedWithItsTimeInOrder) {
    // Statuses posted by the model reach the log only when delivered. Status 18 has no text, so it
    // is logged as its number. 0x10000+13 is logged as 13's text.
    model.showStatus(1);
    model.showStatus(2);
    view.deliverQueued(*dlg);
    clock.advance(1500ms);
    model.onConnected(3, DeviceInfo{}, EncoderSettings{});
    view.deliverQueued(*dlg);
    clock.advance(20ms);
    model.showStatus(18);            // no text on the status line
    model.showStatus(0x10000 + 13);  // the status line reads the low half: "Ready"
    model.showStatus(7);
    view.deliverQueued(*dlg);

    const std::vector<std::string> expected = {
        "21:07:33.250 Opening port, please wait...",
        "21:07:33.250 Connecting...",
        "21:07:34.750 Connection established.",
        "21:07:34.770 status code 18",
        "21:07:34.770 Ready",
        "21:07:34.770 Error: Cannot connect to device.",
    };
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(view.control(log_ids::kLogText).entries, expected);
    EXPECT_EQ(view.text(ids::kStatusLine), "Error: Cannot connect to device.");  // unchanged behaviour
}

TEST_F(LogPanelTest, TheLogStopsGrowingAtItsBound) {
    // 10006 statuses pass the default bound. Only 10000 lines are kept, and the newest is status
    // 4.
    for (int i = 0; i < 10005; ++i) dlg->showStatus(13);
    dlg->showStatus(4);
    EXPECT_EQ(panel().book().size(), LogBook::kDefaultCapacity);
    EXPECT_EQ(panel().book().line(LogBook::kDefaultCapacity - 1), "21:07:33.250 Connection closed");
}

TEST_F(LogPanelTest, FramesAreLoggedOnlyWhileTheTraceIsOnAsTheCliShowsThem) {
    // A frame before the trace is on is neither logged nor does it cause a sink to be handed out.
    traceFrame(panel(), TraceDirection::HostToDevice, {0xAA, 0x01, 0x01});
    view.deliverQueued(*dlg);
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(sinksGiven.empty());

    switchTrace(true);
    ASSERT_EQ(sinksGiven, std::vector<iProtocolTraceSink*>{&panel().traceSink()});
    clock.advance(4ms);
    // Frames take their time when traced, not when delivered. Both are delivered together, yet
    // they read .254 and .282.
    traceFrame(panel(), TraceDirection::HostToDevice, {0xAA, 0x02, 0x7A, 0x01});
    clock.advance(28ms);
    traceFrame(panel(), TraceDirection::DeviceToHost, {0x55, 0x03, 0x7A, 0x0F, 0xE0});
    view.deliverQueued(*dlg);
    switchTrace(false);
    // After the trace is off, the sink is withdrawn (nullptr) and later frames are dropped.
    traceFrame(panel(), TraceDirection::HostToDevice, {0xAA, 0x02, 0x7A, 0x01});
    view.deliverQueued(*dlg);

    const std::vector<std::string> expected = {
        "21:07:33.250 Protocol trace on",
        "21:07:33.254 TX AA 02 7A 01",
        "21:07:33.282 RX 55 03 7A 0F E0",
        "21:07:33.282 Protocol trace off",
    };
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(sinksGiven.back(), nullptr);
}

TEST(TraceRecorder, AFullRingCountsWhatItDropsAndRingsOnceUntilTaken) {
    FixedClock clock;
    int rings = 0;
    // The callback counts rings. A frame sent before recording starts neither rings nor is kept.
    TraceRecorder recorder(clock, [&] { ++rings; });
    const auto frame = [&](uint8_t tag) {
        const uint8_t bytes[] = {0xAA, 0x01, tag};
        recorder.onTraceFrame(TraceDirection::HostToDevice, 0, bytes, sizeof bytes);
    };
    frame(0);
    EXPECT_EQ(rings, 0);  // not recording

    recorder.setRecording(true);
    // kCapacity+7 frames ring only once. The ring keeps the first kCapacity frames, tags 0 upwards
    // and oldest first, and counts the 7 newer ones as dropped.
    for (size_t i = 0; i < TraceRecorder::kCapacity + 7; ++i) frame(uint8_t(i));
    EXPECT_EQ(rings, 1);
    uint64_t dropped = 0;
    const std::span<const TraceRecord> taken = recorder.take(dropped);
    EXPECT_EQ(dropped, 7u);
    ASSERT_EQ(taken.size(), TraceRecorder::kCapacity);
    for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i].bytes[2], uint8_t(i)) << i;  // oldest first

    // take() empties the ring and clears the drop count, so the next frame rings again. A second
    // take with nothing new returns nothing.
    frame(0x42);
    EXPECT_EQ(rings, 2);
    EXPECT_EQ(recorder.take(dropped).size(), 1u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_TRUE(recorder.take(dropped).empty());
}

TEST_F(LogPanelTest, AFullRingIsReportedWithTheNumberOfFramesDropped) {
    switchTrace(true);
    for (size_t i = 0; i < TraceRecorder::kCapacity + 7; ++i)
        traceFrame(panel(), TraceDirection::HostToDevice, {0xAA, 0x00});
    view.deliverQueued(*dlg);
    const std::vector<std::string> after = lines();
    // The log shows the trace-on line, every kept frame, then one line giving the number dropped.
    ASSERT_EQ(after.size(), 1 + TraceRecorder::kCapacity + 1);
    EXPECT_EQ(after[1], "21:07:33.250 TX AA 00");
    EXPECT_EQ(after.back(), "21:07:33.250 7 trace frames dropped");

    // After the drop report, frames are logged as usual.
    traceFrame(panel(), TraceDirection::DeviceToHost, {0x55, 0x00});
    view.deliverQueued(*dlg);
    EXPECT_EQ(lines().back(), "21:07:33.250 RX 55 00");
}

TEST_F(LogPanelTest, CopyAndSaveHandOverTheWholeLog) {
    dlg->showStatus(2);
    dlg->showStatus(3);
    // Copy and Save both carry the whole log, every line ending in a newline.
    const std::string whole = "21:07:33.250 Connecting...\n21:07:33.250 Connection established.\n";

    EXPECT_TRUE(dlg->onCommand(log_ids::kCopy));
    EXPECT_EQ(view.clipboard, whole);

    qv2::testing::ScratchFolder scratch("qv2_log_panel_save");
    const std::string target = scratch.path("night.log");
    // An empty fileToSave means the chooser was cancelled, so no file is created.
    EXPECT_TRUE(dlg->onCommand(log_ids::kSave));  // no file chosen: nothing written
    EXPECT_TRUE(scratch.names().empty());
    view.fileToSave = target;
    EXPECT_TRUE(dlg->onCommand(log_ids::kSave));
    EXPECT_EQ(qv2::testing::ScratchFolder::contentsOf(target), whole);
    EXPECT_EQ(view.suggestedFileNames.back(), LogPanel::kSuggestedFileName);
    EXPECT_TRUE(view.messages.empty());

    // A path in a folder that does not exist cannot be written. The failure shows as one message
    // containing "not saved".
    view.fileToSave = scratch.path("missing-folder/night.log");
    EXPECT_TRUE(dlg->onCommand(log_ids::kSave));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find("not saved"), std::string::npos) << view.messages[0];
}

// The link thread fills the ring while the window thread takes from it.
TEST(LogPanelWithLink, TracesTheFramesOfAnEncoderReading) {
    // A real session links to the built-in simulator on its own thread. The view's queue is
    // drained on this thread by deliverUntil.
    FakeView view{testing::mainWindowIds()};
    AppSession session(noSerialPorts);
    DlgMain& dlg = session.mainDlg();
    dlg.initialise(view);
    session.start();

    view.setChecked(log_ids::kProtocolTrace, true);
    ASSERT_TRUE(dlg.onCommand(log_ids::kProtocolTrace));
    ASSERT_TRUE(dlg.onCommand(ids::kConnect));  // the simulator is the only entry
    ASSERT_TRUE(
        view.deliverUntil(dlg, [&] { return view.text(ids::kStatusLine) == "Connection established."; }));
    ASSERT_TRUE(dlg.onCommand(ids::kReadEncoders));

    const auto lines = [&] { return view.control(log_ids::kLogText).entries; };
    // Returns the index of the first line from `from` whose text after the 13-character
    // "hh:mm:ss.mmm " prefix equals suffix, or the line count if there is none.
    const auto indexOf = [&](const std::string& suffix, size_t from) {
        const std::vector<std::string> all = lines();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].size() >= suffix.size() && all[i].compare(13, std::string::npos, suffix) == 0)
                return i;
        }
        return all.size();
    };
    size_t request = 0;
    // Waits until the encoder request is logged and some reply from the device follows it.
    ASSERT_TRUE(view.deliverUntil(dlg, [&] {
        request = indexOf("TX AA 02 7A 01", 0);
        if (request == lines().size()) return false;
        const std::vector<std::string> all = lines();
        return std::any_of(all.begin() + long(request), all.end(),
                           [](const std::string& line) { return line.compare(13, 6, "RX 55 ") == 0; });
    })) << dlg.logPanel().book().text();
    // The connection status is logged before the traced request.
    EXPECT_LT(indexOf("Connection established.", 0), request);

    view.setChecked(log_ids::kProtocolTrace, false);
    ASSERT_TRUE(dlg.onCommand(log_ids::kProtocolTrace));
    // The trace is switched off before shutDown stops the session.
    session.shutDown();
}

}  // namespace
}  // namespace qv2::ui
