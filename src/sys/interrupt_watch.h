// How a command-line program learns that it must end the command it runs: the operator's
// Ctrl-C, a terminal that hangs up (a dropped ssh session), a request to terminate, a reader
// of its output that went away. Each of these sets the interrupt event instead of ending the
// program at once, so that a command that set the mount moving stops it first and then ends
// with the status a shell expects.
//
// POSIX: SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE while the watch lives (a write to a
// closed pipe then fails with EPIPE instead of killing the program). Ctrl-Z (SIGTSTP) stops
// the program as usual, except while a motion is held (holdSuspend): then it only sets the
// interrupt and suspendRequested(), the command stops the mount and calls suspendNow().
// Win32: Ctrl-C and Ctrl-Break; the console window being closed, the user logging off and
// the system shutting down. Windows ends the program as soon as the handler of the last
// three returns, so the handler waits (at most kCloseGrace) until finished() is called.
//
// One watch at a time per process; construct and destroy it on the main thread.
#pragma once

#include <chrono>

#include "sys/event.h"

namespace qv2::sys {

class InterruptWatch {
public:
    static constexpr std::chrono::milliseconds kCloseGrace{4500};

    // `interrupt` is a manual-reset event; it stays set once a request came.
    explicit InterruptWatch(Event& interrupt);
    // Puts the default handling back.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // 0 while nothing came; else the exit status a shell shows for it: 128 + the signal
    // number (SIGINT 130, SIGHUP 129, SIGPIPE 141, SIGTSTP 148, ...). Win32 uses the same
    // numbers: Ctrl-C and Ctrl-Break 130, a closing console, log-off or shut-down 129.
    int exitStatus() const;
    // What came, in words for the operator: "interrupted", "hung up", "terminated", "quit",
    // "output closed", "suspended"; "" while nothing came.
    const char* reason() const;

    // While held, a request to suspend sets the interrupt instead of stopping the program.
    void holdSuspend(bool hold);
    bool suspendRequested() const;
    // Stops the program as the request to suspend would have; returns when it is continued.
    // Nothing on Win32.
    void suspendNow();

    // The command has ended: a console that is closing may end the program now.
    void finished();
};

}  // namespace qv2::sys
