/*
 * Finds the --demo-screenshot option by splitting the command line with the shell's argument
 * parser. It takes the first such option that is followed by a non-empty argument.
 */
#include "ui/win32/command_line.h"

// The other Windows headers build on windows.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string_view>

namespace qv2::ui::win32 {

std::optional<std::wstring> demoScreenshotFile(const wchar_t* commandLine) {
    if (commandLine == nullptr || commandLine[0] == L'\0') return std::nullopt;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(commandLine, &count);
    if (arguments == nullptr) return std::nullopt;
    std::optional<std::wstring> file;
    // Starts at 1 to skip the program's name and stops one short of the end, because the option
    // needs a following argument.
    for (int i = 1; i + 1 < count && !file; ++i) {
        if (std::wstring_view(arguments[i]) == L"--demo-screenshot" && arguments[i + 1][0] != L'\0') {
            file = arguments[i + 1];
        }
    }
    // The array from CommandLineToArgvW is freed with LocalFree; file already holds its own
    // std::wstring.
    LocalFree(arguments);
    return file;
}

}  // namespace qv2::ui::win32
