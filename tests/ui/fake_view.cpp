#include "fake_view.h"

#include <initializer_list>

namespace qv2::ui::testing {

namespace {

// Formats a call as name(arg,arg), for example callText("connect", {3, 9600}) gives
// "connect(3,9600)". Arguments are int64_t, so uint32_t values above INT32_MAX print as unsigned
// numbers.
std::string callText(const char* name, std::initializer_list<int64_t> arguments) {
    std::string text = std::string(name) + "(";
    bool first = true;
    for (const int64_t a : arguments) {
        if (!first) text += ",";
        text += std::to_string(a);
        first = false;
    }
    return text + ")";
}

}  // namespace

FakeView::FakeView(std::span<const ControlId> ids) {
    // operator[] creates a default entry for each id, and duplicate ids collapse to one entry.
    // Only these ids exist afterwards: setters ignore any other id, and getters return an empty
    // string, false or 0 for it.
    for (const ControlId id : ids) controls_[id];
}

// A kind value outside the listed cases falls through to an empty span, which gives a dialog view
// with no controls.
std::span<const ControlId> FakeView::idsOf(DialogKind kind) {
    switch (kind) {
        case DialogKind::EncoderFormat:
            return format_dialog::controlIds;
        case DialogKind::FineAdjustOffset:
            return fine_adjust_dialog::controlIds;
        case DialogKind::MeridianFlip:
            return meridian_dialog::controlIds;
        case DialogKind::About:
            return about_dialog::controlIds;
    }
    return {};
}

void FakeView::setText(ControlId id, std::string_view text) {
    if (auto it = controls_.find(id); it != controls_.end()) it->second.text = text;
}

std::string FakeView::text(ControlId id) const {
    const auto it = controls_.find(id);
    return it != controls_.end() ? it->second.text : std::string();
}

void FakeView::setChecked(ControlId id, bool checked) {
    if (auto it = controls_.find(id); it != controls_.end()) it->second.checked = checked;
}

bool FakeView::isChecked(ControlId id) const {
    const auto it = controls_.find(id);
    return it != controls_.end() && it->second.checked;
}

void FakeView::setEnabled(ControlId id, bool enabled) {
    if (auto it = controls_.find(id); it != controls_.end()) it->second.enabled = enabled;
}

bool FakeView::isEnabled(ControlId id) const {
    const auto it = controls_.find(id);
    return it != controls_.end() && it->second.enabled;
}

void FakeView::setRange(ControlId id, int32_t minimum, int32_t maximum) {
    if (auto it = controls_.find(id); it != controls_.end()) {
        it->second.minimum = minimum;
        it->second.maximum = maximum;
    }
}

void FakeView::setPosition(ControlId id, int32_t position) {
    if (auto it = controls_.find(id); it != controls_.end()) it->second.position = position;
}

int32_t FakeView::position(ControlId id) const {
    const auto it = controls_.find(id);
    return it != controls_.end() ? it->second.position : 0;
}

void FakeView::setEntries(ControlId id, const std::vector<std::string>& entries) {
    if (auto it = controls_.find(id); it != controls_.end()) it->second.entries = entries;
}

// Copies the chosen entry into the control's text. With entries {"A","B"}, index 1 sets the text
// to "B", while index 2 or -1 leaves the text unchanged.
void FakeView::selectEntry(ControlId id, int32_t index) {
    if (auto it = controls_.find(id);
        it != controls_.end() && index >= 0 && static_cast<size_t>(index) < it->second.entries.size()) {
        it->second.text = it->second.entries[static_cast<size_t>(index)];
    }
}

void FakeView::reportInvalidInput(ControlId id, std::string_view message) {
    invalidInputs.emplace_back(id, std::string(message));
}

void FakeView::showMessage(std::string_view message) {
    messages.emplace_back(message);
}

void FakeView::openWebAddress(std::string_view address) {
    webAddresses.emplace_back(address);
}

// Lines go into the same entries list that setEntries replaces and selectEntry reads.
void FakeView::appendLine(ControlId id, std::string_view line) {
    if (auto found = controls_.find(id); found != controls_.end()) found->second.entries.emplace_back(line);
}

// Records the suggested name and returns the preset fileToSave whatever the name was.
std::string FakeView::chooseFileToSave(std::string_view suggestedName) {
    suggestedFileNames.emplace_back(suggestedName);
    return fileToSave;
}

std::string FakeView::chooseFileToOpen() {
    ++openFileRequests;
    return fileToOpen;
}

// The dialog gets a fresh view holding only its own controls, and logic.initialise runs before the
// script or the default press. With no script, pressing cancel returns -1 when onCommand gives no
// value. Afterwards the dialog's controls, invalid inputs and web addresses are copied into this
// view, but its messages and questions are not.
int32_t FakeView::runDialog(DialogKind kind, iDialogLogic& logic) {
    dialogsRun.push_back(kind);
    FakeView dialog(idsOf(kind));
    logic.initialise(dialog);
    int32_t result = 0;
    if (dialogScript) {
        result = dialogScript(kind, dialog, logic);
    } else {
        result = press(logic, dialog, kCancelCommand).value_or(-1);
    }
    lastDialogControls = dialog.controls_;
    invalidInputs.insert(invalidInputs.end(), dialog.invalidInputs.begin(), dialog.invalidInputs.end());
    webAddresses.insert(webAddresses.end(), dialog.webAddresses.begin(), dialog.webAddresses.end());
    return result;
}

int32_t FakeView::askChoice(std::string_view question, std::string_view, std::string_view) {
    questions.emplace_back(question);
    // The hook runs while the question is still pending, before the preset answer is returned.
    if (whileAsking) whileAsking();
    return choiceAnswer;
}

void FakeView::postUserMessage(uint32_t kind, int32_t value) {
    {
        // The lock is released before notify_all, so a woken waiter does not block straight away
        // on this mutex.
        std::lock_guard hold(queueLock_);
        queue_.emplace_back(kind, value);
    }
    queued_.notify_all();
}

void FakeView::deliverQueued(DlgMain& dlg) {
    std::vector<std::pair<uint32_t, int32_t>> taken;
    {
        std::lock_guard hold(queueLock_);
        // Swapping empties the queue under the lock, and delivery then happens without it. This
        // lets onUserMessage post again without deadlocking, and those new messages wait for the
        // next call.
        taken.swap(queue_);
    }
    for (const auto& [kind, value] : taken) dlg.onUserMessage(kind, value);
}

bool FakeView::deliverUntil(DlgMain& dlg, const std::function<bool()>& done,
                            std::chrono::milliseconds timeout) {
    // Each round delivers everything queued and then checks done. It waits only while the queue is
    // empty. At the deadline it returns the result of one final done() check, so a zero timeout
    // still delivers once and checks twice.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        deliverQueued(dlg);
        if (done()) return true;
        // The lock lives only for this iteration and is released before deliverQueued locks again
        // on the next round.
        std::unique_lock hold(queueLock_);
        if (!queued_.wait_until(hold, deadline, [this] { return !queue_.empty(); })) return done();
    }
}

std::optional<int32_t> press(iDialogLogic& logic, FakeView& dialog, ControlId id) {
    return logic.onCommand(dialog, id);
}

void RecordingLink::connect(int32_t portNumber, int32_t baudRate) {
    calls.push_back(callText("connect", {portNumber, baudRate}));
}
void RecordingLink::disconnect() {
    calls.push_back("disconnect()");
}
void RecordingLink::storeSettings() {
    calls.push_back("storeSettings()");
}
void RecordingLink::startMove(int32_t direction, int32_t speedIndex) {
    calls.push_back(callText("startMove", {direction, speedIndex}));
}
void RecordingLink::stopMove(int32_t direction) {
    calls.push_back(callText("stopMove", {direction}));
}
void RecordingLink::setTracking(int32_t on) {
    calls.push_back(callText("setTracking", {on}));
}
void RecordingLink::setPierSide(int32_t mode) {
    calls.push_back(callText("setPierSide", {mode}));
}
void RecordingLink::startPositioning(int32_t raArcsec, int32_t decArcsec) {
    calls.push_back(callText("startPositioning", {raArcsec, decArcsec}));
}
void RecordingLink::answerMeridianFlip(int32_t choice) {
    calls.push_back(callText("answerMeridianFlip", {choice}));
}
void RecordingLink::setMotorReverse(int32_t flags, int32_t companion) {
    calls.push_back(callText("setMotorReverse", {flags, companion}));
}
void RecordingLink::writeEncoderFormat(int32_t f0, int32_t f1, int32_t f2, int32_t f3, int32_t f4, int32_t f5,
                                       int32_t f6, int32_t f7) {
    calls.push_back(callText("writeEncoderFormat", {f0, f1, f2, f3, f4, f5, f6, f7}));
}
void RecordingLink::writeEncoderCalibration(int32_t reverseFlags, uint32_t raOffset, uint32_t decOffset) {
    calls.push_back(callText("writeEncoderCalibration", {reverseFlags, raOffset, decOffset}));
}
void RecordingLink::readEncoders(int32_t mode) {
    calls.push_back(callText("readEncoders", {mode}));
}
void RecordingLink::readEncodersSilent(int32_t option) {
    calls.push_back(callText("readEncodersSilent", {option}));
}
void RecordingLink::sendValuePair(int32_t a, int32_t b) {
    calls.push_back(callText("sendValuePair", {a, b}));
}

void RecordingLink::setMonitor(int32_t intervalMs, int32_t withAxisPositions) {
    calls.push_back(callText("setMonitor", {intervalMs, withAxisPositions}));
}

void RecordingLink::readSettings() {
    calls.push_back("readSettings()");
}

// Reports zero ports and never writes to the buffer.
size_t noSerialPorts(sys::SerialPortInfo*, size_t) {
    return 0;
}

// Joins the id lists in this order. Any id that appears in more than one list becomes a single
// control when the result is passed to the FakeView constructor.
std::vector<ControlId> mainWindowIds() {
    std::vector<ControlId> all;
    for (const std::span<const ControlId> part :
         {std::span<const ControlId>(main_window::controlIds), std::span<const ControlId>(main_window::addedControlIds),
          std::span<const ControlId>(log_panel::controlIds), std::span<const ControlId>(positioning_panel::controlIds),
          std::span<const ControlId>(monitor_panel::controlIds),
          std::span<const ControlId>(format_assistant::controlIds)})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void wire(AppModel& model, iQV2Control& link, DlgMain& dlg, FakeView& view) {
    model.link = &link;
    // The dialog is initialised with the view before it is registered as the callback and
    // user-message sender.
    dlg.initialise(view);
    model.mainDlgCallback = &dlg;
    model.userSender.store(&dlg);
}

void unwire(AppModel& model) {
    // Clears the sender and the callback in the reverse order from wire. model.link is left
    // pointing at the link.
    model.userSender.store(nullptr);
    model.mainDlgCallback = nullptr;
}

}  // namespace qv2::ui::testing
