/*
 * One QDialog builds any of the four dialog kinds and passes every user action to an iDialogLogic.
 * Button clicks, plain Enter, Esc and closing become ControlIds for command(). When onCommand()
 * returns a result, the dialog ends with that code; otherwise it stays open. run() lets the logic
 * fill the controls before exec() starts.
 */
#include "ui/qt/dialog_window.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>

namespace qv2::ui::qt {

DialogWindow::DialogWindow(DialogKind kind, iDialogLogic& logic, QWidget* owner)
    : QDialog(owner), WidgetControls<iView>(static_cast<QWidget&>(*this)), logic_(logic) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    switch (kind) {
        case DialogKind::EncoderFormat:
            buildEncoderFormat();
            break;
        case DialogKind::FineAdjustOffset:
            buildFineAdjust();
            break;
        case DialogKind::MeridianFlip:
            buildMeridianFlip();
            break;
        case DialogKind::About:
            buildAbout();
            break;
    }
    // Enter is the dialog's Ok command, never a click on whichever button has the focus:
    // the meridian flip dialog must not be answered by a stray Enter.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void DialogWindow::bindButton(ControlId id, QAbstractButton* button) {
    bind(id, button);
    if (auto* push = qobject_cast<QPushButton*>(button)) {
        QObject::connect(push, &QPushButton::clicked, this, [this, id] { command(id); });
    }
}

int32_t DialogWindow::run() {
    logic_.initialise(*this);
    return exec();
}

void DialogWindow::command(ControlId id) {
    // An empty answer from onCommand() leaves the dialog open.
    if (const auto result = logic_.onCommand(*this, id)) done(*result);
}

void DialogWindow::reject() {
    // Esc and closing the window become the cancel command. The dialog ends only if the logic
    // returns a result for it.
    command(kCancelCommand);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    // Keypad Enter carries KeypadModifier and still counts as plain; Return or Enter with any
    // other modifier goes to QDialog.
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        command(kOkCommand);
        return;
    }
    QDialog::keyPressEvent(event);  // Esc ends in reject()
}

}  // namespace qv2::ui::qt
