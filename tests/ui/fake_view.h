// In-memory faces for the window logic: a view that keeps each control's state in a map,
// runs dialogs through a script the test gives, and queues posted user messages until the
// test thread delivers them; and a link that records every call it gets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/interfaces.h"
#include "ui/dlg_main.h"
#include "ui/view.h"

namespace qv2::ui::testing {

struct FakeControl {
    std::string text;
    bool checked = false;
    bool enabled = true;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t position = 0;
    std::vector<std::string> entries;
};

class FakeView : public iMainView {
public:
    // Runs one dialog: `dialog` holds its controls, already initialised by `logic`. Returns
    // the dialog's result, normally what the last pressFor() gave.
    using DialogScript = std::function<int32_t(DialogKind kind, FakeView& dialog, iDialogLogic& logic)>;

    explicit FakeView(std::span<const ControlId> ids);
    // The ids of one dialog template.
    static std::span<const ControlId> idsOf(DialogKind kind);

    bool hasControl(ControlId id) const override { return controls_.count(id) != 0; }
    void setText(ControlId id, std::string_view text) override;
    std::string text(ControlId id) const override;
    void setChecked(ControlId id, bool checked) override;
    bool isChecked(ControlId id) const override;
    void setEnabled(ControlId id, bool enabled) override;
    bool isEnabled(ControlId id) const override;
    void setRange(ControlId id, int32_t minimum, int32_t maximum) override;
    void setPosition(ControlId id, int32_t position) override;
    int32_t position(ControlId id) const override;
    void setEntries(ControlId id, const std::vector<std::string>& entries) override;
    void selectEntry(ControlId id, int32_t index) override;
    void reportInvalidInput(ControlId id, std::string_view message) override;
    void showMessage(std::string_view message) override;
    void openWebAddress(std::string_view address) override;
    int32_t runDialog(DialogKind kind, iDialogLogic& logic) override;
    void postUserMessage(uint32_t kind, int32_t value) override;
    int32_t askChoice(std::string_view question, std::string_view firstChoice,
                      std::string_view secondChoice) override;
    void closeWindow() override { ++closeRequests; }
    // A log control keeps its lines as entries.
    void appendLine(ControlId id, std::string_view line) override;
    void copyToClipboard(std::string_view text) override { clipboard = text; }
    std::string chooseFileToSave(std::string_view suggestedName) override;
    std::string chooseFileToOpen() override;

    const FakeControl& control(ControlId id) const { return controls_.at(id); }

    // Hands every queued message to `dlg` on this thread, waiting for more until `done`
    // holds or the time-out passes. Returns done().
    bool deliverUntil(DlgMain& dlg, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Hands over what is queued now, without waiting.
    void deliverQueued(DlgMain& dlg);

    DialogScript dialogScript;  // unset: every dialog is cancelled (Esc)
    std::vector<DialogKind> dialogsRun;
    std::map<ControlId, FakeControl> lastDialogControls;  // as the last dialog ended
    std::vector<std::pair<ControlId, std::string>> invalidInputs;
    std::vector<std::string> messages;
    std::vector<std::string> webAddresses;
    std::vector<std::string> questions;  // each asked question, as asked
    int32_t choiceAnswer = -1;           // what askChoice answers: cancelled unless set
    std::function<void()> whileAsking;   // runs while a question is open, as a modal loop would
    int closeRequests = 0;               // closeWindow() calls
    std::string clipboard;
    std::string fileToSave;  // what the file chooser answers; empty: cancelled
    std::vector<std::string> suggestedFileNames;
    std::string fileToOpen;  // what the open-file chooser answers; empty: cancelled
    int32_t openFileRequests = 0;

private:
    std::map<ControlId, FakeControl> controls_;
    std::mutex queueLock_;
    std::condition_variable queued_;
    std::vector<std::pair<uint32_t, int32_t>> queue_;
};

// Presses `id` in a dialog and returns what the logic says: a result ends the dialog.
std::optional<int32_t> press(iDialogLogic& logic, FakeView& dialog, ControlId id);

// A link that records each call as text, e.g. "startMove(3,0)".
class RecordingLink : public iQV2Control {
public:
    void onHeartBeat() override {}
    void connect(int32_t portNumber, int32_t baudRate) override;
    void disconnect() override;
    void storeSettings() override;
    void startMove(int32_t direction, int32_t speedIndex) override;
    void stopMove(int32_t direction) override;
    void setTracking(int32_t on) override;
    void setPierSide(int32_t mode) override;
    void startPositioning(int32_t raArcsec, int32_t decArcsec) override;
    void answerMeridianFlip(int32_t choice) override;
    void setMotorReverse(int32_t flags, int32_t companion) override;
    void writeEncoderFormat(int32_t f0, int32_t f1, int32_t f2, int32_t f3, int32_t f4, int32_t f5,
                            int32_t f6, int32_t f7) override;
    void writeEncoderCalibration(int32_t reverseFlags, uint32_t raOffset, uint32_t decOffset) override;
    void readEncoders(int32_t mode) override;
    void readEncodersSilent(int32_t option) override;
    void sendValuePair(int32_t a, int32_t b) override;
    void setMonitor(int32_t intervalMs, int32_t withAxisPositions) override;
    void readSettings() override;

    std::vector<std::string> calls;
};

// A machine without serial devices: the port list holds only the built-in simulator.
size_t noSerialPorts(sys::SerialPortInfo* out, size_t max);

// Every control of the main window: the template's, those added beside them, and the log
// and positioning panels'.
std::vector<ControlId> mainWindowIds();

// Joins `dlg`, `view`, `model` and `link` as a session does; unwire() before `dlg` goes.
void wire(AppModel& model, iQV2Control& link, DlgMain& dlg, FakeView& view);
void unwire(AppModel& model);

}  // namespace qv2::ui::testing
