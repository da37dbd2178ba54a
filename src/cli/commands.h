// The commands of qv2-encoder-cli, run once the whole command line was accepted.
#pragma once

#include "cli/command_line.h"
#include "cli/failure_report.h"
#include "cli/link_session.h"
#include "cli/result_output.h"
#include "sys/event.h"
#include "sys/interrupt_watch.h"

namespace qv2::cli {


// `ports` and `lst`: no controller involved.
int runLocalCommand(const CommandLine& line, ResultOutput& out);

// Every other command: connect, do the work, wait for the outcome, disconnect. Statuses and
// questions go to standard error, the answer to a question is read from standard input.
// `interrupt` (manual reset) is the event of `watch`: once a request to end came (Ctrl-C, a
// hang-up, ...) the command stops a motion it set going, ends as the help describes, and
// returns the watch's exit status. While a motion runs, Ctrl-Z stops the mount before the
// program suspends.
int runControllerCommand(const CommandLine& line, ResultOutput& out, sys::Event& interrupt,
                         sys::InterruptWatch& watch);

// The same in two steps, for a session that keeps one connection for many commands.
// OneCommand: a request without a reply is confirmed by the disconnect. Session: by the link
// having handled it (LinkSession::settle), and the port stays open for the next command.
enum class ConnectionUse { OneCommand, Session };
// Connects `session` with the options of `line` (port, baud, timeout); kExitOk when the
// handshake ended, else the status a failed connect gives.
int connectController(LinkSession& session, const CommandLine& line, ResultOutput& out, sys::Event& interrupt,
                      sys::InterruptWatch& watch);
// Runs the command of `line` on the connected `session`, which stays open unless a request
// to end came (then it is closed and the session must end).
int runOnConnection(LinkSession& session, const CommandLine& line, ResultOutput& out, sys::Event& interrupt,
                    sys::InterruptWatch& watch);

}  // namespace qv2::cli
