// The parts of a port-failure text that differ between platforms (sys/posix, sys/win32):
// who may open a device and how to change that, what a busy port means there, and the
// system's own words for an error number. Used by open_failure.cpp only.
#pragma once

#include <string>
#include <string_view>

namespace qv2::sys {

// What the operator can do about "permission denied" on `path`; may be empty.
std::string accessDeniedAdvice(std::string_view path);
// Why a port counts as busy, after "Cannot open <path>: ".
std::string_view busyReason();
// The system's description of `error`, without a final full stop.
std::string errorNumberText(int error);

}  // namespace qv2::sys
