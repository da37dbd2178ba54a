/*
 * Implements the session command: it connects once, then reads standard input line by line and
 * runs each line as a command on the same open link. SessionRunner owns the LinkSession, so
 * connecting, every line's run and the final close all go through one link. Each line's outcome is
 * reported through finishOutcome with its line number. The first failing status becomes the
 * session's exit status, unless an interrupt or a lost link ends the session sooner. The port is
 * closed once, after the last line.
 */
#include "cli/session_command.h"

#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "cli/help_text.h"
#include "cli/link_session.h"
#include "cli/session_line.h"
#include "sys/console.h"

#ifndef QV2_VERSION
// Fallback for a build that defines no version, so the 'version' line still prints something.
#define QV2_VERSION "unknown"
#endif

namespace qv2::cli {

namespace {

// Printed on standard error only, so it never mixes into the results a script reads from standard
// output.
constexpr const char* kPrompt = "qv2> ";

constexpr const char* kSessionHelp =
    "Usage: qv2-encoder-cli --port PATH|sim [--baud RATE] [--json] [--trace] [--timeout SECONDS]\n"
    "                       session < SCRIPT\n"
    "Connect once, then run the commands read from standard input, one a line, on that one\n"
    "connection, so that a script does not pay for a handshake per command:\n"
    "  printf 'info\\nread --count 3\\ncalibrate --ra-offset 100\\nstore\\n' |\n"
    "      qv2-encoder-cli --port sim --json session\n"
    "A line holds a command with its arguments and options as after the program's name on\n"
    "the command line, split into words as a shell does (blanks, 'single' and \"double\"\n"
    "quotes, backslash); no variables or operators. Blank lines and lines starting with '#'\n"
    "are skipped; 'quit', 'exit' or the end of the input ends the session and disconnects.\n"
    "ports and lst work too; session does not. The options --port, --baud, --json, --trace\n"
    "and --timeout belong on the session's own command line and hold for every line: on a\n"
    "line they are a usage error of that line. A line may be at most 4096 characters.\n"
    "\n"
    "Each line's statuses go to standard error and its results to standard output (with\n"
    "--json one object per result line), as the command alone would print them. A line that\n"
    "fails (usage error, refused value, no answer in time, cancelled positioning) is named on\n"
    "standard error ('qv2-encoder-cli: line 3: ...') and the session goes on with the next;\n"
    "a lost link (an error status of the link, the port gone) ends the session. The result\n"
    "of a request the controller does not answer (track, motor-reverse, format, move, stop,\n"
    "pier-side east|west) is printed once the link has sent it without an error (about half\n"
    "a second); the port stays open for the next line and is closed at the end. A move\n"
    "without --for leaves the mount moving for a later 'stop' line. goto --flip ask reads\n"
    "its answer from the next input line: give --flip yes or no in a script.\n"
    "When standard input is a terminal, the prompt 'qv2> ' is printed on standard error.\n"
    "\n"
    "Exit status: 0 when every line succeeded; otherwise the exit status of the first line\n"
    "that failed (1 failed, 2 usage error); 1 when the connection could not be made or was\n"
    "lost. Ctrl-C and the other signals stop a motion the current line set going and end the\n"
    "session with the signal's status (130 for Ctrl-C), whatever failed before.\n";

class SessionRunner {
public:
    SessionRunner(const CommandLine& sessionLine, ResultOutput& out, sys::Event& interrupt,
                  sys::InterruptWatch& watch)
        : sessionLine_(sessionLine),
          out_(out),
          interrupt_(interrupt),
          watch_(watch),
          link_(interrupt, stderr, sessionLine.trace),
          prompt_(sys::standardInputIsTerminal()) {}

    int run() {
        if (const int status = connectController(link_, sessionLine_, out_, interrupt_, watch_);
            status != kExitOk) {
            link_.close();
            return finishOutcome(status, link_.failure(), sessionLine_.json, stdout, 0, watch_.reason());
        }
        int status = readLines();
        // A close that does not finish cleanly changes the status only when every line succeeded;
        // an earlier failure status is kept unchanged.
        const StepEnd closed = link_.close();
        if (closed != StepEnd::Done && status == kExitOk) {
            std::fprintf(stderr,
                         "qv2-encoder-cli: the port did not close cleanly; the last requests may not have "
                         "reached the controller\n");
            status = kExitFailed;
        }
        return status;
    }

private:
    // Runs the lines until the session ends; the session's exit status.
    int readLines() {
        // Keeps the first non-OK status; later failures do not overwrite it.
        int firstFailure = kExitOk;
        for (long number = 1;; ++number) {
            if (prompt_) {
                std::fputs(kPrompt, stderr);
                std::fflush(stderr);
            }
            // The read itself waits on the interrupt event, so Ctrl-C at the prompt ends the
            // session without needing another line.
            switch (sys::readConsoleLine(buffer_, sizeof buffer_, interrupt_)) {
                case sys::ConsoleLineResult::Stopped:
                    // The newline after the prompt puts the following message on a line of its
                    // own.
                    if (prompt_) std::fputs("\n", stderr);
                    std::fprintf(stderr, "qv2-encoder-cli: %s\n", watch_.reason());
                    return requestStatus();
                case sys::ConsoleLineResult::EndOfInput:
                    if (prompt_) std::fputs("\n", stderr);
                    return firstFailure;
                case sys::ConsoleLineResult::Line:
                    break;
            }
            bool end = false;
            const int status = runLine(number, end);
            // Results line by line, for a reader that acts on each as it comes.
            std::fflush(stdout);
            // An interrupt during the line takes precedence over any earlier failure status.
            if (interrupt_.isSet()) return requestStatus();
            if (firstFailure == kExitOk) firstFailure = status;
            if (end) return firstFailure;
            // Checked after each line, because a line can lose the link. A lost link ends the
            // session as a failure even when every line so far succeeded.
            if (link_.linkLost()) {
                std::fprintf(
                    stderr,
                    "qv2-encoder-cli: line %ld: the link to the controller is lost; the session ends\n",
                    number);
                return firstFailure != kExitOk ? firstFailure : kExitFailed;
            }
        }
    }

    int runLine(long number, bool& end) {
        // The buffer has room for one character beyond the limit, so a length above it means the
        // line was too long. Such a line is refused whole rather than run truncated.
        if (std::strlen(buffer_) > kMaxSessionLine) {
            std::fprintf(stderr, "qv2-encoder-cli: line %ld: longer than %zu characters; not run\n", number,
                         kMaxSessionLine);
            return kExitUsage;
        }
        const SessionLine line = parseSessionLine(buffer_, sessionLine_);
        switch (line.kind) {
            case SessionLineKind::Skip:
                return kExitOk;
            case SessionLineKind::End:
                end = true;
                return kExitOk;
            case SessionLineKind::Help:
                std::fputs(helpText(line.line.command), stdout);
                return kExitOk;
            case SessionLineKind::Version:
                std::printf("qv2-encoder-cli %s\n", QV2_VERSION);
                return kExitOk;
            // No link request ran, so the usage failure note is built here; finishOutcome then
            // reports it, with the line number, like any other failure.
            case SessionLineKind::UsageError: {
                std::fprintf(stderr, "qv2-encoder-cli: line %ld: %s\n", number, line.message.c_str());
                FailureNote usage;
                usage.error = "usage";
                usage.exitStatus = kExitUsage;
                usage.status = line.message;
                return finishOutcome(kExitUsage, usage, sessionLine_.json, stdout, number);
            }
            case SessionLineKind::Run:
                break;
        }
        // Commands that need the controller go over the already-open link; local ones such as
        // ports and lst run without touching it.
        int status = needsController(line.line.command)
                         ? runOnConnection(link_, line.line, out_, interrupt_, watch_)
                         : runLocalCommand(line.line, out_);
        status = finishOutcome(status, link_.failure(), sessionLine_.json, stdout, number, watch_.reason());
        // No per-line failure note while interrupted, since readLines ends the session straight
        // after.
        if (status != kExitOk && !interrupt_.isSet()) {
            std::fprintf(stderr, "qv2-encoder-cli: line %ld (%s) failed\n", number,
                         commandName(line.line.command));
        }
        return status;
    }

    // Uses the signal's own exit status when the watch recorded one, otherwise the generic
    // interrupted status.
    int requestStatus() const {
        const int status = watch_.exitStatus();
        return status != 0 ? status : kExitInterrupted;
    }

    const CommandLine& sessionLine_;
    ResultOutput& out_;
    sys::Event& interrupt_;
    sys::InterruptWatch& watch_;
    LinkSession link_;
    const bool prompt_;
    // One more than the longest line taken, so that a longer one shows as too long.
    char buffer_[kMaxSessionLine + 2] = {};
};

}  // namespace

const char* sessionHelpText() {
    return kSessionHelp;
}

int runSession(const CommandLine& session, ResultOutput& out, sys::Event& interrupt,
               sys::InterruptWatch& watch) {
    // The runner lives only for this call, so its LinkSession is destroyed right after run() has
    // closed the port.
    return SessionRunner(session, out, interrupt, watch).run();
}

}  // namespace qv2::cli
