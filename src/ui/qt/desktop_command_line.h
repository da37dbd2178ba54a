// The desktop tool's command line, split before QApplication is built: Qt's own options
// (-platform, -style, -reverse, ... with one or two dashes) are kept for QApplication, the
// tool's own (--help, --version) are answered without a display, anything else is a usage
// error. Called once by main() on the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv2::ui::qt {

struct DesktopCommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, UsageError };

    Action action = Action::Run;
    // argv[0], then Qt's options with their values in the order given, then a null pointer:
    // what QApplication gets. The pointers are argv's own.
    std::vector<char*> qtArguments;
    // A -platform or -display option was given: Qt is told where to draw, so the tool need
    // not find a display in the environment.
    bool windowSystemChosen = false;
    std::optional<std::string> screenshotFile;  // hidden: scripts/screenshot.sh
    std::string error;                          // with UsageError: what was wrong
};

DesktopCommandLine parseDesktopCommandLine(int argc, char** argv);

}  // namespace qv2::ui::qt
