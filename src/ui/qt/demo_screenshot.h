// A scripted run for the documentation's screenshot (hidden option --demo-screenshot FILE):
// choose the built-in simulator, connect, switch tracking on, read the encoders, type a
// target into the positioning panel, save the window's picture to FILE and the panel's to
// FILE with "-positioning" before its extension; then run the format assistant on RA and save
// its group with its ranking to FILE with "-format-assistant" before its extension, and quit
// with 0; quit with 1 and a message on stderr when a step fails or the whole run takes too long.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>

namespace qv2::ui::qt {

class MainWindow;

class DemoScreenshot : public QObject {
public:
    static constexpr std::chrono::seconds kTimeLimit{40};
    // Long enough for the panel's clock to have shown the target's hour angle.
    static constexpr std::chrono::milliseconds kSettleBeforeCapture{1200};

    DemoScreenshot(MainWindow& window, QString file);
    // Call once the window is shown and the event loop is about to run.
    void start();

private:
    void onStatus(const QString& status);
    void capture();
    void runFormatAssistant();
    void captureFormatAssistant();
    QString fileWithSuffix(const char* suffix) const;
    void fail(const QString& why);

    MainWindow& window_;
    QString file_;
    bool connected_ = false;
    bool captured_ = false;  // the window and the positioning panel
    bool finished_ = false;
};

}  // namespace qv2::ui::qt
