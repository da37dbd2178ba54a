// What a controller command works with once the link is up: the session, the command line,
// the result output and the interrupt event (Ctrl-C, a hang-up, ...). Commands kept in files
// of their own take it, so that one connection can serve one command or many.
#pragma once

#include <chrono>

#include "cli/command_line.h"
#include "cli/link_session.h"
#include "cli/result_output.h"
#include "sys/event.h"

namespace qv2::cli {

struct CommandContext {
    LinkSession& session;
    const CommandLine& line;
    ResultOutput& out;
    sys::Event& interrupt;
    std::chrono::milliseconds stepTimeout;  // one request and its reply
};

}  // namespace qv2::cli
