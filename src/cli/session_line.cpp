/*
 * Turns one session line into a SessionLine. Blank and '#' lines are skipped, and quit or exit
 * ends the session. Any other line is split into words and checked by the program's own
 * command-line parser, behind a fixed program name and the session's port. Lines that name a
 * session-level option or start another session are refused. A line that parses to a runnable
 * command takes the session's port, baud, JSON, trace and timeout settings.
 */
#include "cli/session_line.h"

#include <vector>

#include "cli/line_words.h"

namespace qv2::cli {

namespace {

constexpr std::string_view kSessionOptions[] = {"--port", "--baud", "--json", "--trace", "--timeout"};

bool isSessionOption(std::string_view word) {
    // find gives npos when there is no '=', and substr(0, npos) keeps the whole word, so "--baud"
    // and "--baud=9600" both yield "--baud".
    const std::string_view name = word.substr(0, word.find('='));
    for (const std::string_view option : kSessionOptions) {
        if (name == option) return true;
    }
    return false;
}

// Only spaces, tabs and carriage returns may come before the end or a '#': "  # note" is skipped,
// while "read # x" returns false at 'r' and goes on to be parsed.
bool isBlankOrComment(std::string_view text) {
    for (const char c : text) {
        if (c == '#') return true;
        if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return true;
}

SessionLine usageError(std::string message) {
    SessionLine result;
    result.kind = SessionLineKind::UsageError;
    result.message = std::move(message);
    return result;
}

}  // namespace

SessionLine parseSessionLine(std::string_view text, const CommandLine& session) {
    SessionLine result;
    if (isBlankOrComment(text)) {
        result.kind = SessionLineKind::Skip;
        return result;
    }
    const LineWords split = splitLineWords(text);
    if (!split.ok) return usageError(split.error);
    const std::vector<std::string>& words = split.words;
    if (words.empty()) {
        // Only empty quotes and blanks: a line that names nothing.
        return usageError("missing command");
    }
    if (words[0] == "quit" || words[0] == "exit") {
        if (words.size() > 1) return usageError(words[0] + " takes no arguments");
        result.kind = SessionLineKind::End;
        return result;
    }
    for (const std::string& word : words) {
        // Words after "--" are not checked here, so they reach the parser as it would see them on
        // the real command line.
        if (word == "--") break;
        if (isSessionOption(word)) {
            return usageError(word.substr(0, word.find('=')) +
                              " belongs on the session's command line, not on one of its lines");
        }
    }

    // The words as they would follow the program's name, with the session's port in front so
    // that a command that needs one is accepted.
    std::vector<const char*> argv = {"qv2-encoder-cli", "--port", session.port.c_str()};
    // The pointers point into `words`, which `split` owns and which lives until this function
    // returns, so they stay valid through the parse.
    for (const std::string& word : words) argv.push_back(word.c_str());
    const ParseResult parsed = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    result.line = parsed.line;
    switch (parsed.status) {
        case ParseStatus::Help:
            result.kind = SessionLineKind::Help;
            return result;
        case ParseStatus::Version:
            result.kind = SessionLineKind::Version;
            return result;
        case ParseStatus::UsageError:
            return usageError(parsed.message);
        case ParseStatus::Run:
            break;
    }
    if (parsed.line.command == CommandKind::Session)
        return usageError("a session cannot start another session");
    // Only Run reaches here. The port put in argv only got the line past the parser; every
    // connection and output option now comes from the session's line, since the check above kept
    // the line from naming any.
    result.kind = SessionLineKind::Run;
    result.line.port = session.port;
    result.line.baud = session.baud;
    result.line.json = session.json;
    result.line.trace = session.trace;
    result.line.timeoutSeconds = session.timeoutSeconds;
    return result;
}

}  // namespace qv2::cli
