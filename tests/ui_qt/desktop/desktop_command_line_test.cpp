// The desktop tool's command line: which words reach QApplication, which the tool answers
// itself, and which are refused before any window system is started.
#include "ui/qt/desktop_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv2::ui::qt {
namespace {

using Action = DesktopCommandLine::Action;

// One table row: the words after the program name, the action expected and, only for Run, the
// words expected to reach Qt and whether -platform or -display chose the window system;
// windowSystemChosen stays false unless a row sets it.
struct Case {
    const char* name;
    std::vector<std::string> arguments;  // after the program name
    Action action;
    std::vector<std::string> qtArguments;  // after the program name, with Run
    bool windowSystemChosen = false;
};

// Builds argv with pointers into the caller's strings and a closing null, as main receives it;
// argc counts only the words. The test later compares returned pointers with these buffers, so
// words is taken by reference and must outlive the result.
DesktopCommandLine parse(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return parseDesktopCommandLine(static_cast<int>(words.size()), argv.data());
}

class DesktopCommandLineTest : public ::testing::TestWithParam<Case> {};

// Every case is prefixed with the program name. For UsageError only a non-empty error text is
// required; ShowHelp and ShowVersion are checked by their action alone.
TEST_P(DesktopCommandLineTest, SplitsQtOptionsFromTheToolsOwn) {
    const Case& c = GetParam();
    std::vector<std::string> words{"qv2-encoder"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    const DesktopCommandLine line = parse(words);

    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::UsageError) {
        EXPECT_FALSE(line.error.empty());
    }
    if (c.action != Action::Run) return;

    // QApplication keeps pointers into argv and needs the closing null pointer.
    ASSERT_FALSE(line.qtArguments.empty());
    // The list must end with the null pointer and start with the same program-name pointer
    // (identity, not just equal text), so Qt reads the caller's own argv.
    EXPECT_EQ(line.qtArguments.back(), nullptr);
    EXPECT_EQ(line.qtArguments.front(), words[0].data());
    std::vector<std::string> passed;
    // Skips the program name at index 0 and the closing null. For {"-style", "Fusion"} the list
    // has 4 entries and i runs over 1 and 2.
    for (size_t i = 1; i + 1 < line.qtArguments.size(); ++i) passed.emplace_back(line.qtArguments[i]);
    EXPECT_EQ(passed, c.qtArguments);
    EXPECT_EQ(line.windowSystemChosen, c.windowSystemChosen);
}

// The row's name becomes the gtest name. An option of ours wins even after Qt options
// (VersionAfterQtOptions), and "--demo-screenshot shot.png" is taken out while the Qt words around
// it pass through in order (ScreenshotIsOurs).
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopCommandLineTest,
    ::testing::Values(
        Case{"Nothing", {}, Action::Run, {}}, Case{"Help", {"--help"}, Action::ShowHelp, {}},
        Case{"VersionAfterQtOptions", {"-platform", "offscreen", "--version"}, Action::ShowVersion, {}},
        Case{"HelpAfterStyle", {"-style", "Fusion", "--help"}, Action::ShowHelp, {}},
        Case{"PlatformChoosesTheWindowSystem",
             {"-platform", "offscreen"},
             Action::Run,
             {"-platform", "offscreen"},
             true},
        Case{"DisplayChoosesTheWindowSystem", {"-display", ":1"}, Action::Run, {"-display", ":1"}, true},
        Case{"StyleAndReverse",
             {"-style", "Fusion", "-reverse"},
             Action::Run,
             {"-style", "Fusion", "-reverse"}},
        Case{"TwoDashesAsQtTakesThem", {"--style", "Fusion"}, Action::Run, {"--style", "Fusion"}},
        Case{"JoinedValue",
             {"-style=Fusion", "-stylesheet=a.qss"},
             Action::Run,
             {"-style=Fusion", "-stylesheet=a.qss"}},
        // The value is taken as it stands, even when it looks like an option of ours.
        Case{"ValueIsNotReadAsOption", {"-qwindowtitle", "--help"}, Action::Run, {"-qwindowtitle", "--help"}},
        Case{"ScreenshotIsOurs",
             {"-platform", "offscreen", "--demo-screenshot", "shot.png", "-reverse"},
             Action::Run,
             {"-platform", "offscreen", "-reverse"},
             true},
        Case{"MissingValue", {"-platform"}, Action::UsageError, {}},
        Case{"MissingScreenshotFile", {"--demo-screenshot"}, Action::UsageError, {}},
        Case{"UnknownOption", {"--baud", "9600"}, Action::UsageError, {}},
        Case{"UnknownSingleDash", {"-platforms", "offscreen"}, Action::UsageError, {}},
        Case{"JoinedFormOfAnOptionThatHasNone", {"-platform=offscreen"}, Action::UsageError, {}},
        Case{"EmptyJoinedValue", {"-style="}, Action::UsageError, {}},
        Case{"PlainWord", {"ttyUSB0"}, Action::UsageError, {}},
        Case{"LoneDash", {"-"}, Action::UsageError, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv2::ui::qt
