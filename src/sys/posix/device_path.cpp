/*
 * Turns a typed port into a device path: blanks are trimmed from both ends, an all-blank entry
 * gives an empty string, and a name without a slash, such as ttyUSB0, becomes /dev/ttyUSB0.
 */
#include "sys/device_path.h"

namespace qv2::sys {

std::string devicePathFor(std::string_view typed) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = typed.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    typed = typed.substr(first, typed.find_last_not_of(kBlanks) - first + 1);
    std::string path;
    if (typed.find('/') == std::string_view::npos) path = "/dev/";
    path += typed;
    return path;
}

std::string_view noPortChosenHint() {
    return "Choose a port from the list or type the path of a serial device, such as /dev/ttyUSB0.";
}

}  // namespace qv2::sys
