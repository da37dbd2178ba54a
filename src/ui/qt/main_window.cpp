/*
 * Builds the main window from Qt widgets and connects it to DlgMain. Each builder creates its
 * controls and binds them to their ids, so the logic reads and writes them by id. Clicks, pad
 * presses and releases, Esc, the clock tick, posted user messages and close requests all go to the
 * logic. The constructor binds every control before it calls logic_.initialise, and the destructor
 * detaches the view. The other methods are services the logic calls: appending log lines, the
 * clipboard, file choosers, modal dialogs, a two-choice question and a queued close.
 */
#include "ui/qt/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "ui/product_info.h"
#include "ui/qt/arrow_button.h"
#include "ui/qt/dialog_window.h"
#include "ui/qt/form_widgets.h"
#include "ui/qt/log_panel_widget.h"
#include "ui/qt/monitor_panel_widget.h"
#include "ui/qt/user_message_event.h"
#include "ui/save_file_texts.h"

namespace qv2::ui::qt {

namespace {

namespace ids = main_window;

// Used with AdjustToMinimumContentsLengthWithIcon, so the list is about 26 characters wide
// whatever the device names are.
constexpr int kPortListMinimumChars = 26;
constexpr int kPadSpacing = 2;
// The ten-digit sample that sizes every count field.
constexpr const char* kCountsSample = "4294967296";
constexpr const char* kBitsSample = "000";
// Sample for the time fields, with room for a four-digit age in seconds.
constexpr const char* kTimeSample = "No reading yet, asked 9999 s ago";
constexpr int kClockTickMilliseconds = 1000;

// The port list; it looks for devices again each time it opens, so that an adapter plugged
// in after the start shows up.
class PortList : public QComboBox {
public:
    explicit PortList(std::function<void()> beforePopup) : beforePopup_(std::move(beforePopup)) {}

    // The refresh runs before the popup opens, so the entries it shows are already current.
    void showPopup() override {
        beforePopup_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> beforePopup_;
};

// The pad's buttons, in font heights: the template's 23 x 19 units of the Stop button and the
// 14-unit-thin arrow buttons around it.
struct PadSizes {
    int centreWidth;
    int centreHeight;
    int arrowThickness;
};

// Multiplies before dividing, so integer rounding happens once: a 16 px font gives a 56 x 40 px
// Stop button and arrows 25 px thick (128 / 5 = 25).
PadSizes padSizes(const QWidget& window) {
    const int unit = window.fontMetrics().height();
    return {unit * 7 / 2, unit * 5 / 2, unit * 8 / 5};
}

}  // namespace

MainWindow::MainWindow(DlgMain& logic, QWidget* parent)
    : QWidget(parent), WidgetControls<iMainView>(static_cast<QWidget&>(*this)), logic_(logic) {
    setWindowTitle(toQString(kMainWindowTitle));

    auto* body = new QHBoxLayout;
    body->addLayout(buildCommandColumn());
    auto* right = new QVBoxLayout;
    auto* axes = new QHBoxLayout;
    // Both axes use one builder; only the title and the eight control ids differ.
    axes->addWidget(buildAxisGroup("RA configuration", ids::kRaGearRatio, ids::kRaMicrosteps,
                                   ids::kRaBitsPerRev, ids::kRaCountsPerRev, ids::kRaReverseMotor,
                                   ids::kRaReverseEncoder, ids::kRaOffset, ids::kRaFineAdjust));
    axes->addWidget(buildAxisGroup("Dec configuration", ids::kDecGearRatio, ids::kDecMicrosteps,
                                   ids::kDecBitsPerRev, ids::kDecCountsPerRev, ids::kDecReverseMotor,
                                   ids::kDecReverseEncoder, ids::kDecOffset, ids::kDecFineAdjust));
    right->addLayout(axes);
    right->addLayout(buildReadingTimes());
    right->addWidget(buildPositionGroup());
    right->addWidget(buildPositioningGroup());
    right->addWidget(buildFormatAssistantGroup());
    body->addLayout(right, 1);

    auto* layout = new QVBoxLayout(this);
    // buildTopRows must run before the two panel lines, because it binds the Log and Monitor
    // buttons that control() looks up there.
    layout->addLayout(buildTopRows());
    layout->addLayout(body, 1);
    // The panels take stretch 1 like the body, so when shown they share the spare height with it.
    layout->addWidget(buildLogPanel(qobject_cast<QAbstractButton*>(control(log_panel::kShowLog))), 1);
    layout->addWidget(buildMonitorPanel(qobject_cast<QAbstractButton*>(control(monitor_panel::kShowMonitor))), 1);

    // Esc stops the mount; the window itself never closes on Esc.
    auto* stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    QObject::connect(stopKey, &QShortcut::activated, this, [this] {
        // Only when the Stop control is enabled, so Esc does nothing that the Stop button could
        // not do.
        if (WidgetControls::isEnabled(ids::kStop)) logic_.onCommand(ids::kStop);
    });
    // Keeps the sidereal time, the target's hour angle and the age of an awaited reading current.
    auto* clock = new QTimer(this);
    QObject::connect(clock, &QTimer::timeout, this, [this] { logic_.onClockTick(); });
    // Ticks once a second.
    clock->start(kClockTickMilliseconds);

    // Called last, once every control is bound, so initialise can fill them all.
    logic_.initialise(*this);
    resize(sizeHint());
}

MainWindow::~MainWindow() {
    // Detaches before QWidget's destructor deletes the child widgets that the bindings point to.
    logic_.detachView();
}

void MainWindow::bindButton(ControlId id, QAbstractButton* button) {
    bind(id, button);
    // The id is captured by value, so each button sends its own command; with this window as
    // context, the connection ends when the window goes.
    QObject::connect(button, &QAbstractButton::clicked, this, [this, id] { logic_.onCommand(id); });
}

void MainWindow::bindPadButton(ControlId id, QAbstractButton* button) {
    // Besides the click command, the press and the release reach the logic, which lets an arrow
    // act only while it is held.
    bindButton(id, button);
    QObject::connect(button, &QAbstractButton::pressed, this, [this, id] { logic_.onPadPressed(id); });
    QObject::connect(button, &QAbstractButton::released, this, [this, id] { logic_.onPadReleased(id); });
}

QLayout* MainWindow::buildTopRows() {
    auto* portList = new PortList([this] { logic_.refreshPortList(); });
    // Editable so that a device path can be typed; NoInsert keeps typed text out of the list when
    // Enter is pressed.
    portList->setEditable(true);
    portList->setInsertPolicy(QComboBox::NoInsert);
    portList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    portList->setMinimumContentsLength(kPortListMinimumChars);
    portList->setToolTip(
        "A serial device found on this computer, the built-in controller simulator, "
        "or the path of a serial device typed in");
    auto* portLabel = captionLabel("Port:");
    portLabel->setBuddy(portList);
    auto* baud = new QCheckBox("115200 Baud");
    auto* connect = new QPushButton("Connect");
    auto* disconnect = new QPushButton("Disconnect");
    auto* about = new QPushButton("About...");
    auto* showLog = new QPushButton("Log");
    showLog->setCheckable(true);
    showLog->setToolTip("Shows every status with its time, and the serial traffic when traced");
    // Bound here, so the constructor can find the Log and Monitor buttons by id when it builds
    // their panels.
    bind(log_panel::kShowLog, showLog);
    auto* showMonitor = new QPushButton("Monitor");
    showMonitor->setCheckable(true);
    showMonitor->setToolTip("Shows the live monitor of the encoder readings with its plot");
    bind(monitor_panel::kShowMonitor, showMonitor);
    bind(ids::kPortList, portList);
    bind(ids::kBaud115200, baud);
    bindButton(ids::kConnect, connect);
    bindButton(ids::kDisconnect, disconnect);
    bindButton(ids::kAbout, about);

    auto* portRow = new QHBoxLayout;
    portRow->addWidget(portLabel);
    portRow->addWidget(portList);
    // A gap of one average character separates the groups in the row.
    portRow->addSpacing(fontMetrics().averageCharWidth());
    portRow->addWidget(baud);
    portRow->addStretch(1);
    portRow->addWidget(connect);
    portRow->addWidget(disconnect);
    portRow->addSpacing(fontMetrics().averageCharWidth());
    portRow->addWidget(about);
    portRow->addWidget(showLog);
    portRow->addWidget(showMonitor);

    // The two samples size the status and link fields; in the row below both take equal stretch.
    QLineEdit* status = readOnlyField("Encoder calibration parameters updated.");
    QLineEdit* aside = readOnlyField("Connecting: /dev/ttyUSB0, 115200 baud...");
    aside->setToolTip("The state of the link to the controller");
    bind(ids::kStatusLine, status);
    bind(ids::kStatusAside, aside);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(status, 1);
    statusRow->addWidget(aside, 1);

    auto* rows = new QVBoxLayout;
    rows->addLayout(portRow);
    rows->addLayout(statusRow);
    return rows;
}

QLayout* MainWindow::buildDirectionPad() {
    const PadSizes size = padSizes(*this);
    auto* north = new ArrowButton(ArrowDirection::Up, "North");
    auto* south = new ArrowButton(ArrowDirection::Down, "South");
    auto* east = new ArrowButton(ArrowDirection::Left, "East");
    auto* west = new ArrowButton(ArrowDirection::Right, "West");
    // The key is shown on the button itself.
    auto* stop = new QPushButton("Stop\nEsc");
    stop->setToolTip("Stop both axes (Esc)");
    // North and South are as wide as Stop and East and West as tall, so the four arrows frame it
    // exactly.
    north->setFixedSize(size.centreWidth, size.arrowThickness);
    south->setFixedSize(size.centreWidth, size.arrowThickness);
    east->setFixedSize(size.arrowThickness, size.centreHeight);
    west->setFixedSize(size.arrowThickness, size.centreHeight);
    stop->setFixedSize(size.centreWidth, size.centreHeight);
    bindPadButton(ids::kNorth, north);
    bindPadButton(ids::kSouth, south);
    bindPadButton(ids::kEast, east);
    bindPadButton(ids::kWest, west);
    bindButton(ids::kStop, stop);

    // The east button sits left of the pad and the west button right of it, as the sky
    // looks from below.
    auto* pad = new QGridLayout;
    pad->setSpacing(kPadSpacing);
    // A 5 x 5 grid: Stop at its centre, the arrows around it, and the compass letters outside the
    // arrows.
    pad->addWidget(headingLabel("N"), 0, 2);
    pad->addWidget(north, 1, 2, Qt::AlignCenter);
    pad->addWidget(headingLabel("E"), 2, 0);
    pad->addWidget(east, 2, 1);
    pad->addWidget(stop, 2, 2);
    pad->addWidget(west, 2, 3);
    pad->addWidget(headingLabel("W"), 2, 4);
    pad->addWidget(south, 3, 2, Qt::AlignCenter);
    pad->addWidget(headingLabel("S"), 4, 2);
    // The stretches on both sides centre the pad in the column.
    auto* centred = new QHBoxLayout;
    centred->addStretch();
    centred->addLayout(pad);
    centred->addStretch();
    return centred;
}

QLayout* MainWindow::buildCommandColumn() {
    auto* speed = new QSlider(Qt::Horizontal);
    speed->setTickPosition(QSlider::TicksBelow);
    // A tick for each step; Page Up and Page Down move the slider by 4.
    speed->setTickInterval(1);
    speed->setPageStep(4);
    speed->setToolTip("Manual speed, 0 to 31");
    speed->setAccessibleName("Manual speed");
    bind(ids::kSpeed, speed);
    auto* holdToMove = new QCheckBox("Hold to move");
    holdToMove->setToolTip("The arrows move the mount only while they are held down");
    // A button binding, so that toggling it sends the command at once.
    bindButton(ids::kHoldToMove, holdToMove);

    auto* format = new QPushButton("Encoder data format");
    auto* calibration = new QPushButton("Set enc. calibration");
    auto* read = new QPushButton("Read encoders");
    auto* trackOn = new QPushButton("Track on");
    auto* trackOff = new QPushButton("Track off");
    auto* store = new QPushButton("Save settings into QV.");
    // Push-like check boxes: the window sets which one shows pressed.
    trackOn->setCheckable(true);
    trackOff->setCheckable(true);
    // Half again as tall as usual, so the store command stands apart from the others.
    store->setMinimumHeight(store->sizeHint().height() * 3 / 2);
    bindButton(ids::kEncoderFormat, format);
    bindButton(ids::kSetCalibration, calibration);
    bindButton(ids::kReadEncoders, read);
    bindButton(ids::kTrackOn, trackOn);
    bindButton(ids::kTrackOff, trackOff);
    bindButton(ids::kStoreSettings, store);

    auto* tracking = new QHBoxLayout;
    tracking->setSpacing(kPadSpacing);
    tracking->addWidget(trackOn);
    tracking->addWidget(trackOff);

    // The gap is half a font height, used between the groups of commands.
    const int gap = fontMetrics().height() / 2;
    auto* column = new QVBoxLayout;
    column->addLayout(buildDirectionPad());
    column->addWidget(speed);
    column->addWidget(holdToMove);
    column->addSpacing(gap);
    column->addWidget(format);
    column->addWidget(calibration);
    column->addWidget(read);
    column->addSpacing(gap);
    column->addLayout(tracking);
    column->addSpacing(gap);
    column->addWidget(store);
    auto* backup = new QPushButton("Backup settings...");
    auto* restore = new QPushButton("Restore settings...");
    backup->setToolTip("Save the settings read from the controller to a file");
    restore->setToolTip("Show what differs from a saved file, write it back and verify it");
    bindButton(ids::kBackupSettings, backup);
    bindButton(ids::kRestoreSettings, restore);
    auto* settingsFile = new QHBoxLayout;
    settingsFile->setSpacing(kPadSpacing);
    settingsFile->addWidget(backup);
    settingsFile->addWidget(restore);
    column->addLayout(settingsFile);
    column->addStretch(1);
    return column;
}

QGroupBox* MainWindow::buildAxisGroup(const char* title, ControlId gearRatio, ControlId microsteps,
                                      ControlId bitsPerRev, ControlId countsPerRev, ControlId reverseMotor,
                                      ControlId reverseEncoder, ControlId offset, ControlId fineAdjust) {
    auto* group = new QGroupBox(title);
    auto* grid = new QGridLayout(group);
    // Column 2 takes the spare width, so the counts field and the offset row widen while the
    // captions do not.
    grid->setColumnStretch(2, 1);

    QLineEdit* gear = readOnlyField(kCountsSample);
    QLineEdit* steps = readOnlyField(kCountsSample);
    QLineEdit* bits = readOnlyField(kBitsSample);
    // Maximum set to the minimum, so the bits field stays at its three-digit width.
    bits->setMaximumWidth(bits->minimumWidth());
    QLineEdit* counts = readOnlyField(kCountsSample);
    auto* motor = new QCheckBox("Reverse motor");
    auto* encoder = new QCheckBox("Reverse encoder");
    QLineEdit* offsetField = editField(kCountsSample);
    bind(gearRatio, gear);
    bind(microsteps, steps);
    bind(bitsPerRev, bits);
    bind(countsPerRev, counts);
    bindButton(reverseMotor, motor);
    bindButton(reverseEncoder, encoder);
    bind(offset, offsetField);
    auto* adjust = new QPushButton("...");
    adjust->setToolTip(
        QString("Fine adjust the %1 encoder offset").arg(offset == ids::kRaOffset ? "RA" : "Dec"));
    // The button's text is only "...", so the tooltip also serves as its accessible name.
    adjust->setAccessibleName(adjust->toolTip());
    // Capped at three times the width of its text, so the offset field takes the rest of the row.
    adjust->setMaximumWidth(adjust->fontMetrics().horizontalAdvance(adjust->text()) * 3);
    bindButton(fineAdjust, adjust);

    // row++ is on the last widget of each row, giving rows 0 to 7; the two check boxes, on rows 4
    // and 6, have no caption in column 0.
    int row = 0;
    grid->addWidget(captionLabel("Gear ratio:"), row, 0);
    grid->addWidget(gear, row++, 1, 1, 2);
    grid->addWidget(captionLabel("Microstep resolution:"), row, 0);
    grid->addWidget(steps, row++, 1, 1, 2);
    grid->addWidget(captionLabel("Encoder resolution:"), row, 0);
    grid->addWidget(bits, row, 1);
    grid->addWidget(counts, row++, 2);
    grid->addWidget(etchedLine(), row++, 0, 1, 3);
    grid->addWidget(motor, row++, 1, 1, 2);
    grid->addWidget(etchedLine(), row++, 0, 1, 3);
    grid->addWidget(encoder, row++, 1, 1, 2);
    grid->addWidget(captionLabel("Encoder offset:"), row, 0);
    auto* offsetRow = new QHBoxLayout;
    offsetRow->addWidget(offsetField, 1);
    offsetRow->addWidget(adjust);
    grid->addLayout(offsetRow, row++, 1, 1, 2);
    return group;
}

QGroupBox* MainWindow::buildPositionGroup() {
    auto* group = new QGroupBox("Position measured by encoders");
    auto* grid = new QGridLayout(group);
    grid->addWidget(headingLabel("System"), 0, 1);
    grid->addWidget(headingLabel("Arcseconds"), 0, 2);
    grid->addWidget(headingLabel("Degs / min / sec"), 0, 3);
    // Fills columns 1 to 3 of a row with read-only fields bound, in order, to the counts,
    // arcseconds and degrees/minutes/seconds ids.
    const auto addRow = [&](int row, const char* caption, ControlId counts, ControlId arcsec, ControlId dms) {
        grid->addWidget(captionLabel(caption), row, 0);
        int column = 1;
        for (const ControlId id : {counts, arcsec, dms}) {
            QLineEdit* field = readOnlyField(kCountsSample);
            grid->addWidget(field, row, column++);
            bind(id, field);
        }
    };
    addRow(1, "RA encoder:", ids::kRaPositionCount, ids::kRaPositionArcsec, ids::kRaPositionDms);
    addRow(2, "Dec encoder:", ids::kDecPositionCount, ids::kDecPositionArcsec, ids::kDecPositionDms);
    QLineEdit* readAt = readOnlyField(kTimeSample);
    bind(ids::kPositionsTime, readAt);
    grid->addWidget(captionLabel("Reading:"), 3, 0);
    grid->addWidget(readAt, 3, 1, 1, 3);
    // The three value columns share the spare width equally.
    for (int column = 1; column <= 3; ++column) grid->setColumnStretch(column, 1);
    return group;
}

QLayout* MainWindow::buildReadingTimes() {
    QLineEdit* settingsTime = readOnlyField(kTimeSample);
    QLineEdit* lastCommand = readOnlyField(kTimeSample);
    bind(ids::kSettingsTime, settingsTime);
    bind(ids::kLastCommand, lastCommand);
    auto* row = new QHBoxLayout;
    row->addWidget(captionLabel("Configuration:"));
    row->addWidget(settingsTime, 1);
    row->addWidget(captionLabel("Last command:"));
    // The last command field takes twice the spare width of the configuration time.
    row->addWidget(lastCommand, 2);
    return row;
}

QWidget* MainWindow::buildLogPanel(QAbstractButton* showLog) {
    auto* panel = new LogPanelWidget;
    // Hidden until the Log button is checked; the button's toggled signal then shows or hides the
    // panel.
    panel->setVisible(false);
    QObject::connect(showLog, &QAbstractButton::toggled, panel, &QWidget::setVisible);
    bind(log_panel::kLogText, panel->logText());
    // The panel only draws; binding its widgets here routes their clicks to the logic.
    bindButton(log_panel::kProtocolTrace, panel->traceSwitch());
    bindButton(log_panel::kCopy, panel->copyButton());
    bindButton(log_panel::kSave, panel->saveButton());
    return panel;
}

QWidget* MainWindow::buildMonitorPanel(QAbstractButton* showMonitor) {
    // The two callbacks let the monitor panel bind its own widgets into this window's ids and
    // commands.
    auto* panel = new MonitorPanelWidget(
        logic_.monitorPanel(), [this](ControlId id, QWidget* widget) { bind(id, widget); },
        [this](ControlId id, QAbstractButton* button) { bindButton(id, button); });
    panel->setVisible(false);
    QObject::connect(showMonitor, &QAbstractButton::toggled, panel, &QWidget::setVisible);
    // activated is sent only when the operator picks an entry, so when the logic itself changes
    // the rate list, no kRate command is sent back.
    QObject::connect(panel->rateList(), &QComboBox::activated, this,
                     [this] { logic_.onCommand(monitor_panel::kRate); });
    return panel;
}

void MainWindow::appendLine(ControlId id, std::string_view line) {
    // If the id is not bound to a QPlainTextEdit, the cast gives null and the line is dropped.
    if (auto* log = qobject_cast<QPlainTextEdit*>(control(id))) log->appendPlainText(toQString(line));
}

void MainWindow::copyToClipboard(std::string_view text) {
    QGuiApplication::clipboard()->setText(toQString(text));
}

std::string MainWindow::chooseFileToSave(std::string_view suggestedName) {
    // The caption and filter come from saveFileTexts; the suggested name is also the dialog's
    // starting path.
    const SaveFileTexts texts = saveFileTexts(suggestedName);
    const QString path = QFileDialog::getSaveFileName(this, toQString(texts.caption), toQString(suggestedName),
                                                      toQString(texts.filter));
    // Cancelling the dialog gives an empty path, so the caller gets an empty string.
    return path.toStdString();
}

std::string MainWindow::chooseFileToOpen() {
    // Starts in the dialog's default folder, with settings files (.json) listed first.
    const QString path =
        QFileDialog::getOpenFileName(this, "Restore settings", QString(), "Settings files (*.json);;All files (*)");
    return path.toStdString();
}

int32_t MainWindow::runDialog(DialogKind kind, iDialogLogic& logic) {
    // The dialog lives on the stack with this window as its owner; run() returns only once the
    // dialog's logic gives a result.
    DialogWindow dialog(kind, logic, this);
    return dialog.run();
}

void MainWindow::postUserMessage(uint32_t kind, int32_t value) {
    // Queued: Qt owns the event and delivers it later through event(), so the logic gets the
    // message after its current call returns.
    QCoreApplication::postEvent(this, new UserMessageEvent(kind, value));
}

int32_t MainWindow::askChoice(std::string_view question, std::string_view firstChoice,
                              std::string_view secondChoice) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), toQString(question), QMessageBox::NoButton, this);
    QPushButton* first = box.addButton(toQString(firstChoice), QMessageBox::AcceptRole);
    QPushButton* second = box.addButton(toQString(secondChoice), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    // The first choice is the default, so Enter picks it.
    box.setDefaultButton(first);
    box.exec();
    if (box.clickedButton() == first) return 0;
    if (box.clickedButton() == second) return 1;
    // Cancel, Esc or the close box all give -1.
    return -1;
}

void MainWindow::closeWindow() {
    // Queued, so the window closes after the logic's current call has returned rather than inside
    // it.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The logic decides; ignoring the event keeps the window open.
    if (logic_.onCloseRequested()) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == UserMessageEvent::eventType()) {
        const auto* message = static_cast<UserMessageEvent*>(event);
        logic_.onUserMessage(message->kind, message->value);
        // Returning true marks the message as handled, so QWidget does not process it further.
        return true;
    }
    return QWidget::event(event);
}

}  // namespace qv2::ui::qt
