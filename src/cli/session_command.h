// `qv2-encoder-cli --port PATH session`: one connection for many commands, read one a line
// from standard input, so that a script pays for the handshake once. Each line is checked and
// run as the same words after the program's name would be; its outcome is reported as that
// command's would be, a failed line with its number, and the session goes on. A lost link, a
// request to end (Ctrl-C, a hang-up, ...), `quit`, `exit` or the end of the input ends it.
// Main thread.
#pragma once

#include "cli/command_line.h"
#include "cli/result_output.h"
#include "sys/event.h"
#include "sys/interrupt_watch.h"

namespace qv2::cli {

// The longest line a session takes; a longer one is refused whole, never cut.
inline constexpr size_t kMaxSessionLine = 4096;

// 0 when every line succeeded, else the status of the first line that failed; the status of
// the request when one ended the session; 1 when the connection could not be made or the
// port did not close cleanly at the end.
// The help of `session`.
const char* sessionHelpText();

int runSession(const CommandLine& session, ResultOutput& out, sys::Event& interrupt,
               sys::InterruptWatch& watch);

}  // namespace qv2::cli
