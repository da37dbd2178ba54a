// Text across the Win32 boundary, for sys/win32 and the Win32 window face: the program's text
// is UTF-8, the W calls take and give UTF-16. Conversions allocate; they run when a port or
// file is opened, a list is made or a window shows a text, never per byte on a line.
#pragma once

#include <string>
#include <string_view>

namespace qv2::sys {

// False when `text` is not valid UTF-8 (such a name cannot name anything on this system).
bool toWide(std::string_view text, std::wstring& wide);
// For texts to show: what is not valid UTF-8 becomes U+FFFD rather than cutting the text short.
std::wstring toWide(std::string_view text);
// Characters that are not valid UTF-16 become U+FFFD.
std::string toUtf8(std::wstring_view wide);
// What the system says about the error code from GetLastError(), without the line end.
std::string systemErrorText(unsigned long error);

}  // namespace qv2::sys
