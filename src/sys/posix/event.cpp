// Events are eventfds: readable while signalled, so a thread can wait for an event and a
// device in one poll(). The counter is only ever tested for zero; several set() calls
// before a wait count as one signal, as with any event.
#include "sys/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "sys/deadline.h"

namespace qv2::sys {

Event::Event(Reset reset) : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), reset_(reset) {}

Event::~Event() {
    if (fd_ >= 0) ::close(fd_);
}

bool Event::valid() const {
    return fd_ >= 0;
}

void Event::set() {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::reset() {
    if (fd_ < 0) return;
    // Reading an eventfd takes the whole counter; EAGAIN means it was already reset.
    uint64_t value = 0;
    while (::read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool Event::isSet() const {
    if (fd_ < 0) return false;
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

bool Event::consumeAfterPoll() {
    if (reset_ == Reset::Manual) return true;
    uint64_t value = 0;
    ssize_t n;
    while ((n = ::read(fd_, &value, sizeof value)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof value);
}

Event::WaitResult Event::wait(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return WaitResult::Failed;
    const Deadline deadline(timeout);
    for (;;) {
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, deadline.pollTimeout());
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if (ready == 0) {
            if (deadline.expired()) return WaitResult::TimedOut;
            continue;
        }
        if ((entry.revents & (POLLERR | POLLNVAL)) != 0) return WaitResult::Failed;
        // An auto-reset event taken by another waiter between our poll and read: wait on.
        if (consumeAfterPoll()) return WaitResult::First;
    }
}

Event::WaitResult Event::waitAny(Event& first, Event& second, std::chrono::milliseconds timeout) {
    if (!first.valid() || !second.valid()) return WaitResult::Failed;
    const Deadline deadline(timeout);
    for (;;) {
        pollfd entries[2] = {{first.fd_, POLLIN, 0}, {second.fd_, POLLIN, 0}};
        const int ready = ::poll(entries, 2, deadline.pollTimeout());
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if (ready == 0) {
            if (deadline.expired()) return WaitResult::TimedOut;
            continue;
        }
        if (((entries[0].revents | entries[1].revents) & (POLLERR | POLLNVAL)) != 0)
            return WaitResult::Failed;
        if ((entries[0].revents & POLLIN) != 0 && first.consumeAfterPoll()) return WaitResult::First;
        if ((entries[1].revents & POLLIN) != 0 && second.consumeAfterPoll()) return WaitResult::Second;
    }
}

}  // namespace qv2::sys
