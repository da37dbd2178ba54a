/*
 * Drives the main window through a fixed chain of steps, each triggered by a signal or timer.
 * start() picks the simulator and connects, and onStatus() reacts to the connection. A change of
 * the Dec text schedules capture(), which hands on to runFormatAssistant(), then
 * captureFormatAssistant(), startMonitor() and captureMonitor(); the last one exits with 0. The
 * flag finished_ is shared by every step: save() and fail() set it when they exit with 1, and set,
 * it turns later timers and callbacks into no-ops.
 */
#include "ui/qt/demo_screenshot.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSlider>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "model/status.h"
#include "sim/simulator_host.h"
#include "ui/port_chooser.h"
#include "ui/qt/main_window.h"

namespace qv2::ui::qt {

namespace {

namespace ids = main_window;

// The exit code for every failed step, whether from fail() or save().
constexpr int kExitFailed = 1;
// A fast manual move: the plot's lines climb steeply within the capture's seconds.
constexpr int kMonitorSpeedIndex = 16;
// A bit of the RA encoder's position word that, misread now and then, moves a Gray-decoded
// count by up to 2^15 counts (about 2500"): plainly a jump, yet on the plot's scale. The
// built-in simulator runs at 9600 baud here, some 25 readings a second.
constexpr int kNoisyBit = 14;
constexpr double kNoisyBitProbability = 0.05;

void click(MainWindow& window, ControlId id) {
    if (auto* button = qobject_cast<QAbstractButton*>(window.control(id))) button->click();
}

}  // namespace

DemoScreenshot::DemoScreenshot(MainWindow& window, PortChooser& ports, QString file)
    : window_(window), ports_(ports), file_(std::move(file)) {}

void DemoScreenshot::start() {
    auto* status = qobject_cast<QLineEdit*>(window_.control(ids::kStatusLine));
    auto* lastPosition = qobject_cast<QLineEdit*>(window_.control(ids::kDecPositionDms));
    // Status texts are compared whole against statusText() in onStatus().
    QObject::connect(status, &QLineEdit::textChanged, this, [this](const QString& text) { onStatus(text); });
    // The Dec text is the last of the six position fields to be filled.
    QObject::connect(lastPosition, &QLineEdit::textChanged, this,
                     [this] { QTimer::singleShot(kSettleBeforeCapture, this, [this] { capture(); }); });
    // The time limit runs from start() over the whole chain; after success or an earlier failure,
    // fail() ignores it.
    QTimer::singleShot(kTimeLimit, this, [this] { fail("no encoder reading within the time limit"); });

    // The simulator is chosen as if typed into the port list, then Connect is clicked.
    window_.setText(ids::kPortList, PortChooser::kSimulatorEntry);
    click(window_, ids::kConnect);
}

void DemoScreenshot::onStatus(const QString& status) {
    if (finished_) return;
    const auto is = [&](StatusCode code) {
        return status == QString::fromUtf8(statusText(static_cast<int32_t>(code)));
    };
    // connected_ makes tracking, reading and typing the target happen once, even if the status
    // line shows the connection text again.
    if (is(StatusCode::ConnectionEstablished) && !connected_) {
        connected_ = true;
        click(window_, ids::kTrackOn);
        click(window_, ids::kReadEncoders);
        window_.setText(positioning_panel::kTargetRa, "05:35:17");  // the Orion nebula
        window_.setText(positioning_panel::kTargetDec, "-05:23:28");
    } else if (status.startsWith("Error")) {
        fail(status);
    }
}

void DemoScreenshot::capture() {
    // Every later Dec reading schedules another capture; monitorStarted_ lets only the first go
    // on.
    if (finished_ || monitorStarted_) return;
    monitorStarted_ = true;
    QWidget* panel = window_.control(positioning_panel::kGoto)->parentWidget();
    // save() has already exited the application when it returns false.
    if (!save(window_, file_) || !save(*panel, fileWithSuffix("-positioning"))) return;
    runFormatAssistant();
}

void DemoScreenshot::runFormatAssistant() {
    namespace fa = format_assistant;
    QWidget* start = window_.control(fa::kStart);
    // The group is the Start button's grandparent. It is checked before Start is clicked.
    auto* group = qobject_cast<QGroupBox*>(start->parentWidget()->parentWidget());
    auto* runStatus = qobject_cast<QLabel*>(window_.control(fa::kRunStatus));
    if (group == nullptr || runStatus == nullptr) return fail("the format assistant has no group or status");
    group->setChecked(true);
    // The run reports each step in its status; "Done" comes with the ranking filled in.
    auto* watch = new QTimer(this);
    // The status label is polled every 50 ms and the timer stops on either outcome.
    QObject::connect(watch, &QTimer::timeout, this, [this, runStatus, watch] {
        const QString text = runStatus->text();
        if (text.startsWith("Done")) {
            watch->stop();
            // After "Done" the capture waits a quarter of kSettleBeforeCapture: 1200 / 4 = 300 ms.
            QTimer::singleShot(kSettleBeforeCapture / 4, this, [this] { captureFormatAssistant(); });
        } else if (text.contains("format search ended")) {
            watch->stop();
            fail(text);
        }
    });
    watch->start(50);
    click(window_, fa::kStart);
}

void DemoScreenshot::captureFormatAssistant() {
    if (finished_) return;
    QWidget* group = window_.control(format_assistant::kStart)->parentWidget()->parentWidget();
    if (!save(*group, fileWithSuffix("-format-assistant"))) return;
    startMonitor();
}

void DemoScreenshot::startMonitor() {
    // This is null when the port chooser is not running the built-in simulator.
    sim::SimulatorHost* simulator = ports_.simulator();
    if (simulator == nullptr) {
        fail("the built-in simulator is not running");
        return;
    }
    // The current faults are copied and only encoder 0's noisy bit is changed. The copy is written
    // back whole.
    sim::SimulatorFaults faults = simulator->faults();
    faults.encoder[0].noisyBit = kNoisyBit;
    faults.encoder[0].noisyBitProbability = kNoisyBitProbability;
    simulator->setFaults(faults);

    click(window_, monitor_panel::kShowMonitor);
    click(window_, monitor_panel::kWithMotor);
    click(window_, monitor_panel::kMonitorOn);
    if (auto* speed = qobject_cast<QSlider*>(window_.control(ids::kSpeed)))
        speed->setValue(kMonitorSpeedIndex);
    click(window_, ids::kWest);
    QTimer::singleShot(kMonitorRunBeforeCapture, this, [this] { captureMonitor(); });
}

void DemoScreenshot::captureMonitor() {
    if (finished_) return;
    // Stop ends the westward move from startMonitor() before the window is saved.
    click(window_, ids::kStop);
    if (!save(window_, fileWithSuffix("-monitor"))) return;
    // Setting finished_ before exit makes the still pending time-limit timer do nothing.
    finished_ = true;
    QCoreApplication::exit(0);
}

bool DemoScreenshot::save(QWidget& widget, const QString& file) {
    // grab() renders the widget into a pixmap; QPixmap::save picks the image format from the
    // file's suffix.
    if (widget.grab().save(file)) return true;
    std::fprintf(stderr, "qv2-encoder: cannot write the screenshot to %s\n", qPrintable(file));
    finished_ = true;
    QCoreApplication::exit(kExitFailed);
    return false;
}

QString DemoScreenshot::fileWithSuffix(const QString& suffix) const {
    QString file = file_;
    const qsizetype dot = file.lastIndexOf('.');
    // "shots/main.png" becomes "shots/main-monitor.png". The dot in "shots.d/main" lies before the
    // last slash, and "main" has none (-1), so both get the suffix at the end.
    file.insert(dot > file.lastIndexOf('/') ? dot : file.size(), suffix);
    return file;
}

void DemoScreenshot::fail(const QString& why) {
    // Only the first failure is reported and exits.
    if (finished_) return;
    finished_ = true;
    std::fprintf(stderr, "qv2-encoder: screenshot run failed: %s\n", qPrintable(why));
    QCoreApplication::exit(kExitFailed);
}

}  // namespace qv2::ui::qt
