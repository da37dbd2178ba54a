// Standard output and error for the desktop program, which Windows starts without a console:
// the handles it inherited (a pipe, a file, or the terminal under Wine), else the console of
// the program that started it, if that has one. Texts are written as they are (UTF-8).
// Window thread.
#pragma once

#include <string_view>

namespace qv2::ui::win32 {

void writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);

}  // namespace qv2::ui::win32
