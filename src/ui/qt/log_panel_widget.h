// The log panel of the main window as Qt widgets: the read-only log text, the "Protocol
// trace" switch, "Copy" and "Save...". It only draws: the main window binds these widgets
// to the panel's ids (control_ids.h, log_panel) and hands their clicks to the logic.
// Hidden until the operator presses "Log". GUI thread only.
#pragma once

#include <QGroupBox>

class QAbstractButton;
class QPlainTextEdit;

namespace qv2::ui::qt {

class LogPanelWidget : public QGroupBox {
public:
    explicit LogPanelWidget(QWidget* parent = nullptr);

    QPlainTextEdit* logText() const { return logText_; }
    QAbstractButton* traceSwitch() const { return traceSwitch_; }
    QAbstractButton* copyButton() const { return copy_; }
    QAbstractButton* saveButton() const { return save_; }

private:
    QPlainTextEdit* logText_;
    QAbstractButton* traceSwitch_;
    QAbstractButton* copy_;
    QAbstractButton* save_;
};

}  // namespace qv2::ui::qt
