// qv2-encoder: the desktop tool. Builds the session's objects, shows the main window and
// runs until it is closed; then shuts the link down in order. Nothing is sent to the
// controller at exit.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "ui/app_session.h"
#include "ui/qt/demo_screenshot.h"
#include "ui/qt/main_window.h"

#ifndef QV2_VERSION
#define QV2_VERSION "unknown"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNoWindowSystem = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: qv2-encoder [OPTION]\n"
    "Set up and test the absolute encoders of a QV4/JV4 mount controller.\n"
    "Opens the desktop window: choose a serial port (or the built-in controller simulator,\n"
    "which needs no hardware) and press Connect.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Needs a graphical desktop (X11 or Wayland).\n"
    "Exit status: 0 when the window was closed, 1 if the window system could not be started,\n"
    "2 on a usage error.\n";

struct Options {
    std::optional<QString> screenshotFile;  // hidden: scripts/screenshot.sh
};

// Returns the exit status when the program ends here, nothing when it goes on.
std::optional<int> parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (arg == "--version") {
            std::printf("qv2-encoder %s\n", QV2_VERSION);
            return kExitOk;
        }
        if (arg == "--demo-screenshot" && i + 1 < argc && argv[i + 1][0] != '\0') {
            options.screenshotFile = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        std::fprintf(
            stderr, "qv2-encoder: unexpected argument '%s'\nTry 'qv2-encoder --help' for more information.\n",
            argv[i]);
        return kExitUsage;
    }
    return std::nullopt;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

QtMessageHandler defaultMessageHandler = nullptr;

// While the application object is built: Qt ends the process with a fatal message when no
// platform plugin can start (no display to connect to). Say so in our words and exit with
// our status instead of aborting.
void startupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (defaultMessageHandler != nullptr) defaultMessageHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "qv2-encoder: cannot start the window system: %s\n", qPrintable(message));
    std::_Exit(kExitNoWindowSystem);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto status = parseOptions(argc, argv, options)) return *status;

    if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        std::fputs(
            "qv2-encoder: cannot start the window system: no display (neither DISPLAY nor WAYLAND_DISPLAY "
            "is set).\nRun it in a desktop session.\n",
            stderr);
        return kExitNoWindowSystem;
    }

    // Qt sees no arguments of ours.
    int qtArgc = 1;
    defaultMessageHandler = qInstallMessageHandler(startupMessageHandler);
    QApplication app(qtArgc, argv);
    qInstallMessageHandler(defaultMessageHandler);

    qv2::ui::AppSession session;
    qv2::ui::qt::MainWindow window(session.mainDlg());
    session.start();
    window.show();

    std::optional<qv2::ui::qt::DemoScreenshot> demo;
    if (options.screenshotFile) {
        demo.emplace(window, session.mainDlg().portChooser(), *options.screenshotFile);
        demo->start();
    }

    const int status = app.exec();
    session.shutDown();
    return status;
}
