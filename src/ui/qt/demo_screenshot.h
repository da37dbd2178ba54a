// A scripted run for the documentation's screenshot (hidden option --demo-screenshot FILE):
// choose the built-in simulator, connect, switch tracking on, read the encoders, type a
// target into the positioning panel, save the window's picture to FILE and the panel's to
// FILE with "-positioning" before its extension; then run the format assistant on RA and save
// its group with its ranking to FILE with "-format-assistant" before its extension; then show
// the live monitor with the motor
// positions, give the simulated RA encoder a noisy bit, move the mount west and save the
// window with the monitor's plot to FILE with "-monitor" before its extension; quit with 0;
// quit with 1 and a message on stderr when a step fails or the whole run takes too long.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>

namespace qv2::ui::qt {

class MainWindow;
}  // namespace qv2::ui::qt

namespace qv2::ui {
class PortChooser;
}

namespace qv2::ui::qt {

class DemoScreenshot : public QObject {
public:
    static constexpr std::chrono::seconds kTimeLimit{40};
    // Long enough for the panel's clock to have shown the target's hour angle.
    static constexpr std::chrono::milliseconds kSettleBeforeCapture{1200};
    // Long enough for the plot to show a stretch of motion and a few misread values.
    static constexpr std::chrono::milliseconds kMonitorRunBeforeCapture{4000};

    DemoScreenshot(MainWindow& window, PortChooser& ports, QString file);
    // Call once the window is shown and the event loop is about to run.
    void start();

private:
    void onStatus(const QString& status);
    void capture();
    void runFormatAssistant();
    void captureFormatAssistant();
    void startMonitor();
    void captureMonitor();
    bool save(QWidget& widget, const QString& file);
    QString fileWithSuffix(const QString& suffix) const;
    void fail(const QString& why);

    MainWindow& window_;
    PortChooser& ports_;
    QString file_;
    bool connected_ = false;
    bool monitorStarted_ = false;
    bool finished_ = false;
};

}  // namespace qv2::ui::qt
