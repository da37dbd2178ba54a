#include "ui/qt/demo_screenshot.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "model/status.h"
#include "ui/port_chooser.h"
#include "ui/qt/main_window.h"

namespace qv2::ui::qt {

namespace {

namespace ids = main_window;

constexpr int kExitFailed = 1;

void click(MainWindow& window, ControlId id) {
    if (auto* button = qobject_cast<QAbstractButton*>(window.control(id))) button->click();
}

}  // namespace

DemoScreenshot::DemoScreenshot(MainWindow& window, QString file) : window_(window), file_(std::move(file)) {}

void DemoScreenshot::start() {
    auto* status = qobject_cast<QLineEdit*>(window_.control(ids::kStatusLine));
    auto* lastPosition = qobject_cast<QLineEdit*>(window_.control(ids::kDecPositionDms));
    QObject::connect(status, &QLineEdit::textChanged, this, [this](const QString& text) { onStatus(text); });
    // The Dec text is the last of the six position fields to be filled.
    QObject::connect(lastPosition, &QLineEdit::textChanged, this,
                     [this] { QTimer::singleShot(kSettleBeforeCapture, this, [this] { capture(); }); });
    QTimer::singleShot(kTimeLimit, this, [this] { fail("no encoder reading within the time limit"); });

    window_.setText(ids::kPortList, PortChooser::kSimulatorEntry);
    click(window_, ids::kConnect);
}

void DemoScreenshot::onStatus(const QString& status) {
    if (finished_) return;
    const auto is = [&](StatusCode code) {
        return status == QString::fromUtf8(statusText(static_cast<int32_t>(code)));
    };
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
    if (finished_) return;
    finished_ = true;
    QString panelFile = file_;
    const qsizetype dot = panelFile.lastIndexOf('.');
    panelFile.insert(dot > panelFile.lastIndexOf('/') ? dot : panelFile.size(), "-positioning");
    QWidget* panel = window_.control(positioning_panel::kGoto)->parentWidget();
    for (const auto& [widget, file] : {std::pair<QWidget*, QString>{&window_, file_}, {panel, panelFile}}) {
        if (!widget->grab().save(file)) {
            std::fprintf(stderr, "qv2-encoder: cannot write the screenshot to %s\n", qPrintable(file));
            QCoreApplication::exit(kExitFailed);
            return;
        }
    }
    QCoreApplication::exit(0);
}

void DemoScreenshot::fail(const QString& why) {
    if (finished_) return;
    finished_ = true;
    std::fprintf(stderr, "qv2-encoder: screenshot run failed: %s\n", qPrintable(why));
    QCoreApplication::exit(kExitFailed);
}

}  // namespace qv2::ui::qt
