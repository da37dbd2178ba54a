/*
 * Runs the simulator host in real time in a forked child and reads its device path back over one
 * pipe, while a second pipe serves as a lifeline that the child blocks on until every write end is
 * closed. The constructor must run while the process has one thread, and running() stays false if
 * no newline-ended path arrives. The destructor closes the lifeline before reaping, so the child
 * sees end of file and exits instead of deadlocking the wait.
 */
#include "simulator_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/simulator_host.h"

namespace qv2::bench {

namespace {
constexpr int kReadyTimeoutMilliseconds = 5000;

// The child: serve, tell the parent the device path, wait until the parent goes away.
[[noreturn]] void serve(int toParent, int fromParent) {
    sim::SimulatorHost host({}, sim::TimeMode::RealTime);
    int status = 1;
    if (host.start()) {
        const std::string line = host.devicePath() + "\n";
        if (::write(toParent, line.data(), line.size()) == ssize_t(line.size())) {
            char byte;
            // Returns 0 at end of file once the parent's lifeline end is closed, which also
            // happens if the parent dies.
            while (::read(fromParent, &byte, 1) > 0) {
            }
            status = 0;
        }
        host.stop();
    }
    ::_exit(status);
}
}  // namespace

SimulatorChild::SimulatorChild() {
    int up[2];    // child -> parent: the device path
    int down[2];  // parent -> child: closed when the parent is done
    if (::pipe2(up, O_CLOEXEC) != 0) return;
    if (::pipe2(down, O_CLOEXEC) != 0) {
        ::close(up[0]);
        ::close(up[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(up[0]);
        ::close(down[1]);
        // Never returns, so the child never runs the parent's code below.
        serve(up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);
    lifeline_ = down[1];
    // On a failed fork the lifeline is still stored and later closed by the destructor; a negative
    // pid_ skips the wait.
    if (pid_ < 0) {
        ::close(up[0]);
        return;
    }
    char buffer[256];
    size_t have = 0;
    // A path of 256 bytes or more, or five silent seconds, leaves devicePath_ empty.
    while (have < sizeof buffer) {
        pollfd entry{up[0], POLLIN, 0};
        if (::poll(&entry, 1, kReadyTimeoutMilliseconds) <= 0) break;
        const ssize_t got = ::read(up[0], buffer + have, sizeof buffer - have);
        if (got <= 0) break;
        have += size_t(got);
        if (buffer[have - 1] == '\n') {
            devicePath_.assign(buffer, have - 1);
            break;
        }
    }
    ::close(up[0]);
}

SimulatorChild::~SimulatorChild() {
    if (lifeline_ >= 0) ::close(lifeline_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

}  // namespace qv2::bench
