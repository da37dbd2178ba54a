// Texts between the window logic, which speaks UTF-8, and the W calls of Windows, which take
// UTF-16. Invalid UTF-8 becomes U+FFFD rather than cutting the text short. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace qv2::ui::win32 {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

}  // namespace qv2::ui::win32
