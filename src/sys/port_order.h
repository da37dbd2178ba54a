// The order in which port lists are shown: USB adapters first, since the controller hangs on
// one and a built-in port answers nothing but costs a connect time-out; then within each
// group numbers in names by value and letters without case, so that ttyUSB2 comes before
// ttyUSB10 and COM2 before COM10.
#pragma once

#include <cstddef>

#include "sys/port_directory.h"

namespace qv2::sys {

// Negative, zero or positive as `a` comes before, with or after `b`.
int comparePortNames(const char* a, const char* b);
// The same for whole entries: USB adapters before other ports, then by path.
int comparePorts(const SerialPortInfo& a, const SerialPortInfo& b);

// Puts `port` into `out` (`found` of at most `max` entries, in order), keeping the first `max`
// ports of all seen so far.
void insertPortInOrder(const SerialPortInfo& port, SerialPortInfo* out, size_t& found, size_t max);

// Puts `count` entries into order, for a lister that learns what a port is after listing it.
void sortPorts(SerialPortInfo* ports, size_t count);

}  // namespace qv2::sys
