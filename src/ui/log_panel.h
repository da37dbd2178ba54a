// The logic of the log panel (control_ids.h, log_panel): every status the link reported,
// each with its local time, and, while "Protocol trace" is checked, every frame on the
// serial line ("TX AA 02 7A 01", "RX 55 ..."). "Copy" puts the whole log on the clipboard;
// "Save..." writes it to a file the operator chooses.
//
// DlgMain owns the panel and hands it the statuses it shows, the commands of the panel's
// ids and the user messages of kind kTraceWaiting. The trace reaches the panel through a
// TraceRecorder that lives as long as the panel; switching the trace on hands the recorder
// to the link through the trace source (AppSession wires it to CommControl::setTraceSink),
// switching it off takes it back.
//
// Threads: window thread, except what the recorder does on the link thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "model/interfaces.h"
#include "sys/local_clock.h"
#include "ui/log_book.h"
#include "ui/trace_recorder.h"
#include "ui/view.h"

namespace qv2::ui {

class LogPanel {
public:
    // The user message by which the recorder asks the window thread to take traced frames;
    // clear of the relay's kinds, which the AppModel ignores anyway when they are not its own.
    static constexpr uint32_t kTraceWaiting = 950;
    static constexpr const char* kSuggestedFileName = "qv2-encoder-log.txt";

    using TraceSource = std::function<void(iProtocolTraceSink*)>;

    explicit LogPanel(iWMUserSender& sender, size_t capacity = LogBook::kDefaultCapacity);
    LogPanel(const LogPanel&) = delete;
    LogPanel& operator=(const LogPanel&) = delete;

    void attach(iMainView& view);
    void detach();
    // Null: nothing to trace (the link is gone). Does not call the old source.
    void setTraceSource(TraceSource source) { traceSource_ = std::move(source); }
    // Tests fix the time with it; the system clock otherwise.
    void setClock(const sys::LocalClock& clock);

    // The status the main window was given: its text, or "status code N" for a code the
    // status line has no text for.
    void logStatus(int32_t code);
    // False for an id that is not the panel's.
    bool onCommand(ControlId id);
    // Takes the traced frames into the log.
    void takeTrace();
    // What the window itself adds: the link's state, commands sent, input refused.
    void note(std::string_view text) { addNow(text); }

    const LogBook& book() const { return book_; }
    iProtocolTraceSink& traceSink() { return recorder_; }

private:
    void add(const sys::LocalTimeOfDay& time, std::string_view text);
    void addNow(std::string_view text) { add(clock_->timeOfDay(clock_->now()), text); }
    void switchTrace(bool on);
    void save();

    const sys::LocalClock* clock_;
    LogBook book_;
    TraceRecorder recorder_;
    TraceSource traceSource_;
    iMainView* view_ = nullptr;
};

}  // namespace qv2::ui
