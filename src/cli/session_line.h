// One line of a qv2-encoder-cli session read into the command it asks for, checked as the
// same words on the program's command line would be. The session's own command line holds the
// connection and output options (--port, --baud, --json, --trace, --timeout): a line that
// gives one of them, or starts a session of its own, is a usage error of that line. Main thread.
#pragma once

#include <string>
#include <string_view>

#include "cli/command_line.h"

namespace qv2::cli {

enum class SessionLineKind {
    Skip,        // blank, or a comment ('#' first)
    End,         // quit or exit
    Run,         // `line` is the command to run
    Help,        // --help: `line.command` says whose
    Version,     // --version
    UsageError,  // `message` says what is wrong
};

struct SessionLine {
    SessionLineKind kind = SessionLineKind::UsageError;
    CommandLine line;  // Run: the line's command with the session's options
    std::string message;
};

SessionLine parseSessionLine(std::string_view text, const CommandLine& session);

}  // namespace qv2::cli
