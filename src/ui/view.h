// What the window logic needs of a window: controls addressed by their template ids
// (control_ids.h), modal dialogs, and a way to post a message to the window's own thread.
// A face (the Qt widgets, an in-memory view in tests) implements these; the logic in this
// folder knows no toolkit.
//
// Everything here is called on the window thread, except iMainView::postUserMessage.
// A control id without a control in the window is ignored by the setters and reads as
// empty, unchecked, disabled or 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/control_ids.h"

namespace qv2::ui {

class iView {
public:
    virtual bool hasControl(ControlId id) const = 0;

    // Labels, edit fields, buttons and the port list's current (possibly typed) text.
    virtual void setText(ControlId id, std::string_view text) = 0;
    virtual std::string text(ControlId id) const = 0;

    // Check boxes and push-like check boxes.
    virtual void setChecked(ControlId id, bool checked) = 0;
    virtual bool isChecked(ControlId id) const = 0;

    virtual void setEnabled(ControlId id, bool enabled) = 0;
    virtual bool isEnabled(ControlId id) const = 0;

    // Sliders.
    virtual void setRange(ControlId id, int32_t minimum, int32_t maximum) = 0;
    virtual void setPosition(ControlId id, int32_t position) = 0;
    virtual int32_t position(ControlId id) const = 0;

    // Lists: the entries replace any earlier ones; selecting one makes it the current text.
    virtual void setEntries(ControlId id, const std::vector<std::string>& entries) = 0;
    virtual void selectEntry(ControlId id, int32_t index) = 0;

    // The operator typed something that cannot be used: say why at the field, or in a
    // message box naming it, and put the focus there.
    virtual void reportInvalidInput(ControlId id, std::string_view message) = 0;
    // A message box owned by this window.
    virtual void showMessage(std::string_view message) = 0;
    // Opens a web address in the desktop's browser; failures are not reported.
    virtual void openWebAddress(std::string_view address) = 0;

protected:
    ~iView() = default;
};

// The dialog templates, by their resource numbers.
enum class DialogKind : int32_t {
    EncoderFormat = 101,
    FineAdjustOffset = 102,
    MeridianFlip = 103,
    About = 104
};

// The logic of one modal dialog. The face builds the dialog's controls, calls initialise()
// once, then onCommand() for every button press, for Enter (kOkCommand) and for Esc or the
// close box (kCancelCommand). A returned value ends the dialog with that result; nothing
// keeps it open.
class iDialogLogic {
public:
    virtual void initialise(iView& view) = 0;
    virtual std::optional<int32_t> onCommand(iView& view, ControlId id) = 0;

protected:
    ~iDialogLogic() = default;
};

class iMainView : public iView {
public:
    // Runs the dialog modally, owned by the main window, and returns its result. Posted user
    // messages keep reaching the main window meanwhile.
    virtual int32_t runDialog(DialogKind kind, iDialogLogic& logic) = 0;

    // Any thread; returns at once. The window thread later hands (kind, value) to
    // DlgMain::onUserMessage.
    virtual void postUserMessage(uint32_t kind, int32_t value) = 0;

    // Asks the operator, modally: 0 for the first choice, 1 for the second, -1 when the
    // question was cancelled (a Cancel button, Esc or the close box).
    virtual int32_t askChoice(std::string_view question, std::string_view firstChoice,
                              std::string_view secondChoice) = 0;
    // Closes the window as its close box does; the face asks DlgMain::onCloseRequested again.
    virtual void closeWindow() = 0;
    // The log panel. Adds `line` at the end of the log control `id`.
    virtual void appendLine(ControlId id, std::string_view line) = 0;
    // Puts `text` on the desktop's clipboard.
    virtual void copyToClipboard(std::string_view text) = 0;
    // Asks the operator for a file to save into; empty when none was chosen.
    virtual std::string chooseFileToSave(std::string_view suggestedName) = 0;
    // Asks the operator for an existing file to open; empty when none was chosen.
    virtual std::string chooseFileToOpen() = 0;

protected:
    ~iMainView() = default;
};

}  // namespace qv2::ui
