/*
 * Feeds the log panel: status codes, window notes and traced serial frames become timestamped
 * lines in a LogBook, and each new line is also appended to the attached view. The recorder
 * collects frames and, through the callback set up in the constructor, posts kTraceWaiting so that
 * takeTrace later moves them into the log. Switching the trace hands the recorder to the trace
 * source or takes it back. Copy and Save both use book_.text().
 */
#include "ui/log_panel.h"

#include <algorithm>

#include "link/trace_text.h"
#include "model/status.h"
#include "sys/regular_file.h"

namespace qv2::ui {

namespace {

namespace ids = log_panel;

// Codes up to this value are logged with statusText; higher low halves are logged as the number.
constexpr uint16_t kLastStatusCode = 17;

}  // namespace

// The recorder's callback posts kTraceWaiting with a zero parameter; the window thread answers
// that message by calling takeTrace.
LogPanel::LogPanel(iWMUserSender& sender, size_t capacity)
    : clock_(&sys::systemLocalClock()),
      book_(capacity),
      recorder_(*clock_, [&sender] { sender.postUserMessage(kTraceWaiting, 0); }) {}

void LogPanel::setClock(const sys::LocalClock& clock) {
    clock_ = &clock;
    recorder_.setClock(clock);
}

void LogPanel::attach(iMainView& view) {
    view_ = &view;
    view.setChecked(ids::kProtocolTrace, recorder_.recording());
    // Replays every line kept so far, so a view attached after lines were added still shows the
    // whole log.
    for (size_t i = 0; i < book_.size(); ++i) view.appendLine(ids::kLogText, book_.line(i));
}

void LogPanel::detach() {
    view_ = nullptr;
}

void LogPanel::add(const sys::LocalTimeOfDay& time, std::string_view text) {
    const std::string& line = book_.add(time, text);
    if (view_ != nullptr) view_->appendLine(ids::kLogText, line);
}

void LogPanel::logStatus(int32_t code) {
    // The status line reads only the code's low half; the log says what it showed.
    const auto shown = static_cast<uint16_t>(code);
    // For example code 65541 shows as 5 and is logged with statusText(5), while -1 shows as 65535
    // and is logged as "status code -1".
    if (shown <= kLastStatusCode) {
        addNow(statusText(shown));
    } else {
        addNow("status code " + std::to_string(code));
    }
}

bool LogPanel::onCommand(ControlId id) {
    // Without a view there is no checkbox state or file dialog to read, so even the panel's own
    // ids return false.
    if (view_ == nullptr) return false;
    switch (id) {
        case ids::kProtocolTrace:
            switchTrace(view_->isChecked(ids::kProtocolTrace));
            return true;
        case ids::kCopy:
            view_->copyToClipboard(book_.text());
            return true;
        case ids::kSave:
            save();
            return true;
        default:
            return false;
    }
}

void LogPanel::switchTrace(bool on) {
    // An unchanged state does nothing, so the source is not handed the recorder twice and no
    // duplicate note is logged.
    if (on == recorder_.recording()) return;
    recorder_.setRecording(on);
    if (traceSource_) traceSource_(on ? &recorder_ : nullptr);
    addNow(on ? "Protocol trace on" : "Protocol trace off");
}

void LogPanel::takeTrace() {
    uint64_t dropped = 0;
    const std::span<const TraceRecord> records = recorder_.take(dropped);
    char text[kTraceFrameTextSize];
    for (const TraceRecord& record : records) {
        // A record's length may exceed the bytes it holds; only the stored bytes are formatted.
        const size_t kept = std::min<size_t>(record.length, record.bytes.size());
        const size_t n = formatTraceFrame(text, sizeof text, record.direction, record.bytes.data(), kept);
        // Each frame is stamped with the time the record says it was seen, not the time it is
        // taken.
        add(clock_->timeOfDay(record.seen), std::string_view(text, n));
    }
    if (dropped == 1) addNow("1 trace frame dropped");
    if (dropped > 1) addNow(std::to_string(dropped) + " trace frames dropped");
}

void LogPanel::save() {
    const std::string path = view_->chooseFileToSave(kSuggestedFileName);
    // An empty path means the operator cancelled the file dialog, and nothing is written.
    if (path.empty()) return;
    std::string error;
    if (!sys::replaceFile(path, book_.text(), error)) view_->showMessage("The log was not saved. " + error);
}

}  // namespace qv2::ui
