// The serial line speeds the tools offer, and the one both the desktop window (its
// "115200 Baud" box starts unchecked) and the command-line tool use when none is chosen.
#pragma once

#include <cstdint>

namespace qv2 {

inline constexpr int32_t kDefaultBaudRate = 9600;
inline constexpr int32_t kFastBaudRate = 115200;

}  // namespace qv2
