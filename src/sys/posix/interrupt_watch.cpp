// The handlers only store into lock-free atomics and set the event (a write() on an eventfd):
// all of it async-signal-safe, and safe on whichever thread the kernel picks.
//
// SIGINT and SIGTERM are always watched: a mount must stop on them even in a background job
// whose shell ignores Ctrl-C for it. The other requests stay ignored when they were ignored
// at the start: a program started with nohup keeps running when the terminal hangs up, and
// one whose caller ignores SIGPIPE sees failed writes only.
//
// No SA_RESTART: a write blocked on a terminal or pipe that does not drain returns EINTR,
// so the command gets on with stopping the mount instead of waiting for its output.
#include "sys/interrupt_watch.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

namespace qv2::sys {
namespace {

struct WatchedSignal {
    int number;
    bool evenIfIgnored;
};
constexpr WatchedSignal kWatched[] = {
    {SIGINT, true}, {SIGTERM, true}, {SIGHUP, false}, {SIGQUIT, false}, {SIGPIPE, false},
};
constexpr int kWatchedCount = sizeof kWatched / sizeof kWatched[0];

std::atomic<Event*> interruptEvent{nullptr};
// The signal whose status the program ends with; 0 while none came.
std::atomic<int> requestSignal{0};
std::atomic<bool> suspendPending{false};
static_assert(std::atomic<Event*>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// Main thread only (construction, holdSuspend, suspendNow, destruction).
struct sigaction previous[kWatchedCount];
bool watched[kWatchedCount];
struct sigaction previousSuspend;
bool suspendHandled = false;  // SIGTSTP was not ignored at the start
bool suspendHeld = false;

extern "C" void onRequest(int signal) {
    const int savedErrno = errno;
    if (signal == SIGTSTP) {
        // A suspend never replaces a request to end.
        int expected = 0;
        if (requestSignal.compare_exchange_strong(expected, SIGTSTP) || expected == SIGTSTP)
            suspendPending.store(true);
    } else {
        // A request to end replaces a suspend that has not been carried out.
        int current = requestSignal.load();
        while ((current == 0 || current == SIGTSTP) &&
               !requestSignal.compare_exchange_weak(current, signal)) {
        }
        suspendPending.store(false);
    }
    if (Event* event = interruptEvent.load()) event->set();
    errno = savedErrno;
}

struct sigaction handlerAction() {
    struct sigaction action {};
    action.sa_handler = onRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return action;
}

bool ignored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

InterruptWatch::InterruptWatch(Event& interrupt) {
    requestSignal.store(0);
    suspendPending.store(false);
    interruptEvent.store(&interrupt);
    const struct sigaction action = handlerAction();
    for (int i = 0; i < kWatchedCount; ++i) {
        const WatchedSignal& signal = kWatched[i];
        watched[i] = ::sigaction(signal.number, nullptr, &previous[i]) == 0 &&
                     (signal.evenIfIgnored || !ignored(previous[i]));
        if (watched[i]) ::sigaction(signal.number, &action, nullptr);
    }
    suspendHandled = ::sigaction(SIGTSTP, nullptr, &previousSuspend) == 0 && !ignored(previousSuspend);
    suspendHeld = false;
}

InterruptWatch::~InterruptWatch() {
    // The event goes before the handlers, so that a signal from now on sets nothing that may
    // be gone once the watch is.
    interruptEvent.store(nullptr);
    for (int i = 0; i < kWatchedCount; ++i) {
        if (watched[i]) ::sigaction(kWatched[i].number, &previous[i], nullptr);
    }
    if (suspendHeld) ::sigaction(SIGTSTP, &previousSuspend, nullptr);
    suspendHeld = false;
}

int InterruptWatch::exitStatus() const {
    const int signal = requestSignal.load();
    return signal == 0 ? 0 : 128 + signal;
}

const char* InterruptWatch::reason() const {
    switch (requestSignal.load()) {
        case 0:
            return "";
        case SIGINT:
            return "interrupted";
        case SIGHUP:
            return "hung up";
        case SIGTERM:
            return "terminated";
        case SIGQUIT:
            return "quit";
        case SIGPIPE:
            return "output closed";
        case SIGTSTP:
            return "suspended";
        default:
            return "signalled";
    }
}

void InterruptWatch::holdSuspend(bool hold) {
    if (!suspendHandled || hold == suspendHeld) return;
    if (hold) {
        const struct sigaction action = handlerAction();
        ::sigaction(SIGTSTP, &action, nullptr);
    } else {
        ::sigaction(SIGTSTP, &previousSuspend, nullptr);
    }
    suspendHeld = hold;
}

bool InterruptWatch::suspendRequested() const {
    return suspendPending.load();
}

void InterruptWatch::suspendNow() {
    suspendPending.store(false);
    if (!suspendHandled) return;  // ignored at the start: the program is not to be stopped
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, nullptr);
    // The default action stops every thread of the program; raise() returns once a SIGCONT
    // has continued it. (In an orphaned process group the kernel drops the signal instead.)
    ::raise(SIGTSTP);
    if (suspendHeld) {
        const struct sigaction action = handlerAction();
        ::sigaction(SIGTSTP, &action, nullptr);
    } else {
        ::sigaction(SIGTSTP, &previousSuspend, nullptr);
    }
}

void InterruptWatch::finished() {}

}  // namespace qv2::sys
