// The desktop program's command line. It takes no options, and arguments have no effect,
// except the hidden --demo-screenshot FILE of the scripted screenshot run. Any thread.
#pragma once

#include <optional>
#include <string>

namespace qv2::ui::win32 {

// The FILE after --demo-screenshot in a command line as Windows gives it (GetCommandLineW:
// the program's name first, quoting as CommandLineToArgvW reads it); nothing when the option
// or its file is missing.
std::optional<std::wstring> demoScreenshotFile(const wchar_t* commandLine);

}  // namespace qv2::ui::win32
