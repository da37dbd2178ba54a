/*
 * Walks argv once and sorts each argument. --help or --version stops the walk with that action.
 * --demo-screenshot takes the next argument as a file. Qt's flags and options, with one or two
 * dashes, are copied into qtArguments as argv's own pointers, options together with their value.
 * Anything else returns at once as a UsageError with a message.
 */
#include "ui/qt/desktop_command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qv2::ui::qt {

namespace {

// The options QGuiApplication, QApplication and the X11 plugin read from the command line
// (Qt 6), without their leading dash.
constexpr std::array<std::string_view, 12> kQtOptionsWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowtitle",       "qwindowicon",   "session",
    "style",           "stylesheet",         "display",       "geometry"};
// Qt options that take no value.
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
// Also accepted as -name=value.
constexpr std::array<std::string_view, 3> kQtJoinedOptions = {"style", "stylesheet", "qmljsdebugger"};

bool contains(auto const& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Qt takes "--style" for "-style"; an argument without a dash is no option of Qt's.
std::optional<std::string_view> qtOptionName(std::string_view arg) {
    // "-" on its own and anything without a leading dash give no name. "--style" and "-style" both
    // give "style".
    if (arg.size() < 2 || arg[0] != '-') return std::nullopt;
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    return arg;
}

}  // namespace

DesktopCommandLine parseDesktopCommandLine(int argc, char** argv) {
    DesktopCommandLine line;
    line.qtArguments.push_back(argv[0]);
    // Returns a copy of line with the error set, so the caller can return it straight away.
    const auto usageError = [&line](std::string message) {
        line.action = DesktopCommandLine::Action::UsageError;
        line.error = std::move(message);
        return line;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // --help and --version return at once, so arguments after them are never checked.
        if (arg == "--help") {
            line.action = DesktopCommandLine::Action::ShowHelp;
            return line;
        }
        if (arg == "--version") {
            line.action = DesktopCommandLine::Action::ShowVersion;
            return line;
        }
        // Without a following non-empty argument, --demo-screenshot falls through the Qt checks
        // and ends as an unexpected argument.
        if (arg == "--demo-screenshot" && i + 1 < argc && argv[i + 1][0] != '\0') {
            line.screenshotFile = argv[++i];
            continue;
        }
        const auto name = qtOptionName(arg);
        if (name && contains(kQtFlags, *name)) {
            line.qtArguments.push_back(argv[i]);
            continue;
        }
        if (name && contains(kQtOptionsWithValue, *name)) {
            // A value-taking option given last has nothing left to take.
            if (i + 1 >= argc) return usageError("option '" + std::string(arg) + "' needs a value");
            line.qtArguments.push_back(argv[i]);
            line.qtArguments.push_back(argv[++i]);
            if (*name == "platform" || *name == "display") line.windowSystemChosen = true;
            continue;
        }
        if (name) {
            const auto equals = name->find('=');
            // "-style=fusion" is kept. "-style=" (nothing after '=') and "-platform=xcb" (not a
            // joined option) end as unexpected arguments.
            if (equals != std::string_view::npos && equals + 1 < name->size() &&
                contains(kQtJoinedOptions, name->substr(0, equals))) {
                line.qtArguments.push_back(argv[i]);
                continue;
            }
        }
        return usageError("unexpected argument '" + std::string(arg) + "'");
    }
    // The list closes with a null pointer, as argv itself does.
    line.qtArguments.push_back(nullptr);
    return line;
}

}  // namespace qv2::ui::qt
