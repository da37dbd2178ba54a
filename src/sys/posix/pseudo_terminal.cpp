// The controller side of a pseudo-terminal. Both sides are raw, so the bytes the simulator
// writes are the bytes the serial client reads, and the other way round. The terminal side
// is held open by keepAliveFd_ (never read, never locked): without it, reads on the
// controller side fail with EIO whenever no client has the port open.
#include "sys/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "sys/posix/deadline.h"

namespace qv2::sys {
namespace {

// How long write() waits for a client that does not read before it gives the bytes up.
constexpr std::chrono::milliseconds kWriteGiveUp{1000};

bool makeRaw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return false;
    ::cfmakeraw(&settings);
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

PseudoTerminal::~PseudoTerminal() {
    close();
}

bool PseudoTerminal::open() {
    close();
    controllerFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controllerFd_ < 0) return false;
    const int flags = ::fcntl(controllerFd_, F_GETFL);
    const bool ready = ::grantpt(controllerFd_) == 0 && ::unlockpt(controllerFd_) == 0 &&
                       ::ptsname_r(controllerFd_, slavePath_, sizeof slavePath_) == 0 && flags >= 0 &&
                       ::fcntl(controllerFd_, F_SETFL, flags | O_NONBLOCK) == 0;
    if (ready) keepAliveFd_ = ::open(slavePath_, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keepAliveFd_ < 0 || !makeRaw(keepAliveFd_) || !makeRaw(controllerFd_)) {
        close();
        return false;
    }
    return true;
}

PseudoTerminal::ReadResult PseudoTerminal::read(uint8_t* buffer, size_t max, size_t& count, Event& stop,
                                                std::chrono::milliseconds timeout) {
    count = 0;
    if (controllerFd_ < 0 || !stop.valid()) return ReadResult::Gone;
    const Deadline deadline(timeout);
    for (;;) {
        pollfd entries[2] = {{stop.pollHandle(), POLLIN, 0}, {controllerFd_, POLLIN, 0}};
        const int ready = ::poll(entries, 2, deadline.pollTimeout());
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Gone;
        }
        if (ready == 0) {
            if (deadline.expired()) return ReadResult::TimedOut;
            continue;
        }
        if ((entries[0].revents & POLLIN) != 0 && stop.consumeAfterPoll()) return ReadResult::Stopped;
        if ((entries[1].revents & POLLIN) != 0) {
            const ssize_t got = ::read(controllerFd_, buffer, max);
            if (got > 0) {
                count = static_cast<size_t>(got);
                return ReadResult::Data;
            }
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) return ReadResult::Gone;
            continue;
        }
        if ((entries[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return ReadResult::Gone;
    }
}

bool PseudoTerminal::write(const uint8_t* bytes, size_t count) {
    if (controllerFd_ < 0) return false;
    const Deadline giveUp(kWriteGiveUp);
    while (count > 0) {
        const ssize_t written = ::write(controllerFd_, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) return false;
        pollfd entry{controllerFd_, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, giveUp.pollTimeout());
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && (entry.revents & POLLOUT) == 0) return false;
        if (ready == 0 && giveUp.expired()) return false;
    }
    return true;
}

void PseudoTerminal::close() {
    if (keepAliveFd_ >= 0) ::close(keepAliveFd_);
    if (controllerFd_ >= 0) ::close(controllerFd_);
    keepAliveFd_ = -1;
    controllerFd_ = -1;
}

}  // namespace qv2::sys
