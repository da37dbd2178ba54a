// One secondary dialog (templates 101 to 104) as a modal Qt dialog that runs a dialog's
// logic: its controls are built for the template, initialise() fills them, and every button,
// Enter (the Ok command) and Esc or the close box (the Cancel command) go to onCommand().
// The dialog ends when the logic returns a result, and only then.
#pragma once

#include <QDialog>

#include "ui/qt/widget_controls.h"
#include "ui/view.h"

class QAbstractButton;

namespace qv2::ui::qt {

class DialogWindow : public QDialog, public WidgetControls<iView> {
public:
    DialogWindow(DialogKind kind, iDialogLogic& logic, QWidget* owner);

    // Initialises the controls and runs the dialog modally; returns its result.
    int32_t run();
    // Gives the logic a command, as the control of that id would. Ends the dialog when the
    // logic returns a result.
    void command(ControlId id);

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Binds a button to its id; a click gives its command.
    void bindButton(ControlId id, QAbstractButton* button);

    // dialog_layouts.cpp
    void buildEncoderFormat();
    void buildFineAdjust();
    void buildMeridianFlip();
    void buildAbout();

    iDialogLogic& logic_;
};

}  // namespace qv2::ui::qt
