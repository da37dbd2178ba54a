/*
 * Turns argv into an exit status. parseCommandLine decides the path: help, version and usage
 * errors are answered at once, and commands that need no controller run directly. Controller
 * commands, including a session, run with an interrupt event that sys::InterruptWatch signals.
 * Afterwards stdout is flushed, and a failed write turns a reported success into a failure.
 */
#include "cli/cli_app.h"

#include <cstdio>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/help_text.h"
#include "cli/result_output.h"
#include "cli/session_command.h"
#include "sys/event.h"
#include "sys/interrupt_watch.h"

#ifndef QV2_VERSION
// The build may define QV2_VERSION; without it, --version prints this word.
#define QV2_VERSION "unknown"
#endif

namespace qv2::cli {

namespace {

int usageError(const ParseResult& parsed) {
    const char* command = commandName(parsed.line.command);
    // The hint names the command when one was parsed. With "move" it reads "qv2-encoder-cli move
    // --help". With no command the name and its separating space are both empty, giving
    // "qv2-encoder-cli --help".
    std::fprintf(stderr, "qv2-encoder-cli: %s\nTry 'qv2-encoder-cli %s%s--help' for more information.\n",
                 parsed.message.c_str(), command, *command != '\0' ? " " : "");
    FailureNote usage;
    usage.error = "usage";
    usage.exitStatus = kExitUsage;
    usage.status = parsed.message;
    // The usage failure also goes through finishOutcome with exit status kExitUsage, so a --json
    // caller gets error "usage" and the parse message on stdout.
    return finishOutcome(kExitUsage, usage, parsed.line.json, stdout);
}

}  // namespace

int runCli(int argc, char** argv) {
    const ParseResult parsed = parseCommandLine(argc, argv);
    switch (parsed.status) {
        case ParseStatus::Help:
            std::fputs(helpText(parsed.line.command), stdout);
            return kExitOk;
        case ParseStatus::Version:
            std::printf("qv2-encoder-cli %s\n", QV2_VERSION);
            return kExitOk;
        case ParseStatus::UsageError:
            return usageError(parsed);
        case ParseStatus::Run:
            break;
    }
    ResultOutput out(stdout, parsed.line.json);
    if (!needsController(parsed.line.command)) return runLocalCommand(parsed.line, out);

    // Manual reset keeps the event set once signalled, so every wait in the command after the
    // interrupt still sees it.
    sys::Event interrupt(sys::Event::Reset::Manual);
    sys::InterruptWatch watch(interrupt);
    int status = parsed.line.command == CommandKind::Session ? runSession(parsed.line, out, interrupt, watch)
                                                             : runControllerCommand(parsed.line, out, interrupt, watch);
    // Whatever is still buffered fails now, while a closed pipe cannot kill the program. A
    // result that could not be written is no success: say what ended the output.
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (status == kExitOk && !written) {
        // The watch's own exit status names what ended the output, such as a signal, and is
        // preferred over the generic kExitFailed.
        status = watch.exitStatus() != 0 ? watch.exitStatus() : kExitFailed;
        std::fprintf(stderr, "qv2-encoder-cli: the result could not be written (%s)\n",
                     watch.reason()[0] != '\0' ? watch.reason() : "output failed");
    }
    // Comes only after the last write and flush, so output failures up to here are still
    // attributed to the watch.
    watch.finished();
    return status;
}

}  // namespace qv2::cli
