// qv2-encoder: the desktop tool. Builds the session's objects, shows the main window and
// runs until it is closed; then shuts the link down in order. Nothing is sent to the
// controller at exit.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "ui/app_session.h"
#include "ui/qt/demo_screenshot.h"
#include "ui/qt/desktop_command_line.h"
#include "ui/qt/desktop_identity.h"
#include "ui/qt/main_window.h"

#ifndef QV2_VERSION
#define QV2_VERSION "unknown"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNoWindowSystem = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: qv2-encoder [OPTION]... [QT-OPTION]...\n"
    "Set up and test the absolute encoders of a QV4/JV4 mount controller.\n"
    "Opens the desktop window: choose a serial port (or the built-in controller simulator,\n"
    "which needs no hardware) and press Connect.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Qt's own options are passed to Qt (one dash or two), among them:\n"
    "  -platform NAME          the window system: xcb (X11), wayland, offscreen (no display)\n"
    "  -display HOST:SCREEN    the X11 display to use\n"
    "  -style NAME             the widget style, e.g. Fusion (also -style=NAME)\n"
    "  -stylesheet FILE        a Qt style sheet (also -stylesheet=FILE)\n"
    "  -reverse                right-to-left layout\n"
    "  -qwindowgeometry GEOM   the window's size and place, e.g. 1200x800+0+0\n"
    "  -platformtheme NAME, -platformpluginpath PATH, -plugin NAME, -qwindowtitle TITLE,\n"
    "  -qwindowicon FILE, -session ID, -geometry GEOM, -widgetcount, -nograb, -dograb, -sync\n"
    "\n"
    "Needs a graphical desktop (X11 or Wayland).\n"
    "Exit status: 0 when the window was closed, 1 if the window system could not be started,\n"
    "2 on a usage error.\n";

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
    using qv2::ui::qt::DesktopCommandLine;
    DesktopCommandLine commandLine = qv2::ui::qt::parseDesktopCommandLine(argc, argv);
    switch (commandLine.action) {
    case DesktopCommandLine::Action::ShowHelp:
        std::fputs(kUsage, stdout);
        return kExitOk;
    case DesktopCommandLine::Action::ShowVersion:
        std::printf("qv2-encoder %s\n", QV2_VERSION);
        return kExitOk;
    case DesktopCommandLine::Action::UsageError:
        std::fprintf(stderr, "qv2-encoder: %s\nTry 'qv2-encoder --help' for more information.\n",
                     commandLine.error.c_str());
        return kExitUsage;
    case DesktopCommandLine::Action::Run:
        break;
    }

    if (!commandLine.windowSystemChosen && !isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") &&
        !isSet("WAYLAND_DISPLAY")) {
        std::fputs(
            "qv2-encoder: cannot start the window system: no display (neither DISPLAY nor WAYLAND_DISPLAY "
            "is set).\nRun it in a desktop session.\n",
            stderr);
        return kExitNoWindowSystem;
    }

    // Qt sees its own options and none of ours.
    int qtArgc = static_cast<int>(commandLine.qtArguments.size()) - 1;
    defaultMessageHandler = qInstallMessageHandler(startupMessageHandler);
    QApplication app(qtArgc, commandLine.qtArguments.data());
    qInstallMessageHandler(defaultMessageHandler);
    // The desktop entry's name lets a Wayland compositor match the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(qv2::ui::qt::kDesktopFileName));
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(qv2::ui::qt::kWindowIconResource)));

    qv2::ui::AppSession session;
    qv2::ui::qt::MainWindow window(session.mainDlg());
    session.start();
    window.show();

    std::optional<qv2::ui::qt::DemoScreenshot> demo;
    if (commandLine.screenshotFile) {
        demo.emplace(window, session.mainDlg().portChooser(),
                     QString::fromLocal8Bit(commandLine.screenshotFile->c_str()));
        demo->start();
    }

    const int status = app.exec();
    session.shutDown();
    return status;
}
