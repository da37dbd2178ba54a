// The main window (template 100) as Qt widgets, and the face DlgMain works through: it maps
// the template's ids to its widgets, gives every click to DlgMain::onCommand, runs the
// dialogs modally, and delivers posted user messages on the GUI thread.
//
// Closing it ends the program (the application quits with its last window); Esc and Enter
// do nothing to it.
#pragma once

#include <QWidget>

#include "ui/dlg_main.h"
#include "ui/qt/widget_controls.h"

class QAbstractButton;
class QGroupBox;
class QLayout;

namespace qv2::ui::qt {

class MainWindow : public QWidget, public WidgetControls<iMainView> {
public:
    // Builds the controls and lets `logic` initialise them.
    explicit MainWindow(DlgMain& logic, QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    int32_t runDialog(DialogKind kind, iDialogLogic& logic) override;
    // Any thread.
    void postUserMessage(uint32_t kind, int32_t value) override;
    int32_t askChoice(std::string_view question, std::string_view firstChoice,
                      std::string_view secondChoice) override;
    void closeWindow() override;
    void appendLine(ControlId id, std::string_view line) override;
    void copyToClipboard(std::string_view text) override;
    std::string chooseFileToSave(std::string_view suggestedName) override;
    std::string chooseFileToOpen() override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void bindButton(ControlId id, QAbstractButton* button);
    void bindPadButton(ControlId id, QAbstractButton* button);
    QLayout* buildTopRows();
    QLayout* buildCommandColumn();
    QLayout* buildDirectionPad();
    QGroupBox* buildAxisGroup(const char* title, ControlId gearRatio, ControlId microsteps,
                              ControlId bitsPerRev, ControlId countsPerRev, ControlId reverseMotor,
                              ControlId reverseEncoder, ControlId offset, ControlId fineAdjust);
    QGroupBox* buildPositionGroup();
    QLayout* buildReadingTimes();
    QWidget* buildLogPanel(QAbstractButton* showLog);
    QWidget* buildMonitorPanel(QAbstractButton* showMonitor);
    // positioning_group.cpp
    QGroupBox* buildPositioningGroup();
    // format_assistant_group.cpp
    QGroupBox* buildFormatAssistantGroup();

    DlgMain& logic_;
};

}  // namespace qv2::ui::qt
