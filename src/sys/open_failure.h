// Why a serial port could not be opened, and the words that tell the operator so.
//
// The link reports the reason as a number beside "Error: Cannot open port." (the status text
// itself says no more); the desktop window and the command-line tool turn it into a sentence
// that names the port, the cause and, where there is one, the fix. Any thread; the text is
// built on the front end's thread, never on the link thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sys/serial_port.h"

namespace qv2::sys {

// Every SerialPort::OpenResult but Ok, and a port number that names no registered path.
enum class OpenFailure : int32_t {
    NotFound = 1,
    Busy = 2,
    AccessDenied = 3,
    UnsupportedBaudRate = 4,
    NotATerminal = 5,
    OwnTerminal = 6,
    Failed = 7,
    UnknownPort = 8,
};

// Ok is no failure and gives Failed.
OpenFailure openFailureOf(SerialPort::OpenResult result);
// A reason as it travelled through the link; a number outside the enum reads as Failed.
OpenFailure openFailureFromNumber(int32_t number);

// "Cannot open /dev/ttyUSB0: permission denied. ..." `path` is the one the link tried (empty
// for UnknownPort); `systemError` is SerialPort::openError(), said in words when not 0.
std::string openFailureText(std::string_view path, OpenFailure reason, int systemError);

}  // namespace qv2::sys
