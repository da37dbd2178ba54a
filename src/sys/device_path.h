// What an operator types as a port, turned into the path sys::SerialPort opens.
#pragma once

#include <string>
#include <string_view>

namespace qv2::sys {

// POSIX: a bare name is looked for where the system keeps its devices (ttyUSB0 becomes
// /dev/ttyUSB0); anything with a '/' is taken as a path. Win32: the text as it is (COM3 and
// \\.\COM12 both name a COM port). Leading and trailing blanks are dropped on both.
std::string devicePathFor(std::string_view typed);

// What to tell an operator who chose no port (POSIX: a path can be typed; the Win32 list
// offers the ports present).
std::string_view noPortChosenHint();

}  // namespace qv2::sys
