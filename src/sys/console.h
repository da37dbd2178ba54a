// Standard input for a command-line front end that must stay responsive to Ctrl-C while it
// waits for the operator to type an answer.
#pragma once

#include <cstddef>

#include "sys/event.h"

namespace qv2::sys {

enum class ConsoleLineResult { Line, EndOfInput, Stopped };

// Reads one line from standard input into `buffer` (NUL-terminated, without the line end;
// the rest of a line longer than the buffer is read and dropped). Returns Stopped as soon as
// `stop` is signalled, EndOfInput when the input ends before any character of a line (or
// cannot be read). Reads byte by byte, so nothing after the line is taken from the input.
ConsoleLineResult readConsoleLine(char* buffer, size_t size, Event& stop);

// Whether standard input is an interactive terminal (a console on Windows), not a pipe or a file.
bool standardInputIsTerminal();

}  // namespace qv2::sys
