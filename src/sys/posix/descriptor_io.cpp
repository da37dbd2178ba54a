/*
 * Both loops go back to poll() after EINTR and EAGAIN, so a spurious wake-up or a full queue never
 * ends them; only data, the deadline, the stop event or a hard error does.
 */
#include "sys/posix/descriptor_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qv2::sys {

DescriptorRead readOrStop(int fd, uint8_t* buffer, size_t max, size_t& count, Event& stop,
                          const Deadline& deadline) {
    count = 0;
    if (fd < 0 || !stop.valid()) return DescriptorRead::Gone;
    for (;;) {
        // The stop event comes first and is tested before the device, so a signalled stop wins
        // even while bytes are waiting.
        pollfd entries[2] = {{stop.pollHandle(), POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = ::poll(entries, 2, deadline.pollTimeout());
        if (ready < 0) {
            if (errno == EINTR) continue;
            return DescriptorRead::Gone;
        }
        // Nothing ready before the deadline has passed simply polls again.
        if (ready == 0) {
            if (deadline.expired()) return DescriptorRead::TimedOut;
            continue;
        }
        // An auto-reset stop taken by another waiter between this poll and the read makes
        // consumeAfterPoll false, and the loop goes on.
        if ((entries[0].revents & POLLIN) != 0 && stop.consumeAfterPoll()) return DescriptorRead::Stopped;
        if ((entries[1].revents & POLLIN) != 0) {
            const ssize_t got = ::read(fd, buffer, max);
            if (got > 0) {
                count = static_cast<size_t>(got);
                return DescriptorRead::Data;
            }
            // 0 is end of file on a hung-up line; EIO is what a removed adapter gives.
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) return DescriptorRead::Gone;
            continue;
        }
        // Tested only when nothing was readable, so bytes still queued on a hung-up line are read
        // first.
        if ((entries[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return DescriptorRead::Gone;
    }
}

DescriptorWrite writeAll(int fd, const uint8_t* bytes, size_t count, const Deadline& giveUp,
                         size_t& written) {
    written = 0;
    if (fd < 0) return DescriptorWrite::Failed;
    // A zero-byte write falls through to the same poll as EAGAIN.
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return DescriptorWrite::Failed;

        // The output queue is full (a slow line, flow control, or a far end not reading).
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, giveUp.pollTimeout());
        if (ready < 0 && errno != EINTR) return DescriptorWrite::Failed;
        // Ready without POLLOUT means only POLLHUP, POLLERR or POLLNVAL came back.
        if (ready > 0 && (entry.revents & POLLOUT) == 0) return DescriptorWrite::Failed;  // hung up
        // Ready without expiry, or EINTR, loops to try the write again.
        if (ready == 0 && giveUp.expired()) return DescriptorWrite::TimedOut;
    }
    return DescriptorWrite::Ok;
}

}  // namespace qv2::sys
