// Windows has no device groups to join, and it refuses a COM port that another program holds
// with "access denied" (SerialPort reports that as Busy), so a busy port may also be one
// this user may not open.
#include "sys/open_failure_words.h"

#include "sys/win32/wide_text.h"

namespace qv2::sys {

std::string accessDeniedAdvice(std::string_view) {
    return {};
}

std::string_view busyReason() {
    return "the port is in use by another program (a terminal program, a driver tool or a second "
           "copy of this tool), or access to it is denied. Close that program, then connect again.";
}

std::string errorNumberText(int error) {
    return systemErrorText(static_cast<unsigned long>(error));
}

}  // namespace qv2::sys
