#include "cli/cli_app.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/help_text.h"
#include "cli/result_output.h"
#include "sys/event.h"

#ifndef QV2_VERSION
#define QV2_VERSION "unknown"
#endif

namespace qv2::cli {

namespace {

std::atomic<sys::Event*> interruptEvent{nullptr};
std::atomic<int> interruptSignal{0};
static_assert(std::atomic<sys::Event*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void onInterruptSignal(int signal) {
    // Event::set() is a write() on an eventfd, which a signal handler may call.
    const int savedErrno = errno;
    interruptSignal.store(signal);
    if (sys::Event* event = interruptEvent.load()) event->set();
    errno = savedErrno;
}

// Signals turn into the event while a command runs, and back to their default after.
class InterruptWatch {
public:
    explicit InterruptWatch(sys::Event& event) {
        interruptEvent.store(&event);
        std::signal(SIGINT, onInterruptSignal);
        std::signal(SIGTERM, onInterruptSignal);
    }
    ~InterruptWatch() {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        interruptEvent.store(nullptr);
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
};

int usageError(const ParseResult& parsed) {
    const char* command = commandName(parsed.line.command);
    std::fprintf(stderr, "qv2-encoder-cli: %s\nTry 'qv2-encoder-cli %s%s--help' for more information.\n",
                 parsed.message.c_str(), command, *command != '\0' ? " " : "");
    return kExitUsage;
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

    sys::Event interrupt(sys::Event::Reset::Manual);
    int status;
    {
        const InterruptWatch watch(interrupt);
        status = runControllerCommand(parsed.line, out, interrupt);
    }
    if (status == kExitInterrupted && interruptSignal.load() != 0) status = 128 + interruptSignal.load();
    return status;
}

}  // namespace qv2::cli
