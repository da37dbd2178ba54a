#include "sys/device_path.h"

namespace qv2::sys {

// SerialPort::open itself turns COM3 into \\.\COM3; the typed name is shown as it is.
std::string devicePathFor(std::string_view typed) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = typed.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return std::string(typed.substr(first, typed.find_last_not_of(kBlanks) - first + 1));
}

std::string_view noPortChosenHint() {
    return "Choose a port from the list.";
}

}  // namespace qv2::sys
