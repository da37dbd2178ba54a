/*
 * Gives a test manual control of the peer end of a pseudo-terminal: read gathers bytes under one
 * overall deadline, silentFor reports whether nothing at all arrives, and write sends bytes. Both
 * reads pass never_, which this class never sets.
 */
#include "support/line_peer.h"

#include <gtest/gtest.h>

namespace qv2::testing {

LinePeer::LinePeer() {
    EXPECT_TRUE(pty_.open());
}

std::vector<uint8_t> LinePeer::read(size_t count, std::chrono::milliseconds timeout) {
    std::vector<uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t buffer[256];
    while (out.size() < count) {
        // Recomputed on each pass so that the whole call, not each read, stays within timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        size_t n = 0;
        const size_t want = std::min(sizeof buffer, count - out.size());
        // Any result but Data ends the loop with whatever arrived so far.
        if (pty_.read(buffer, want, n, never_, left) != sys::VirtualSerialLine::ReadResult::Data) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

bool LinePeer::silentFor(std::chrono::milliseconds quiet) {
    uint8_t buffer[64];
    size_t n = 0;
    return pty_.read(buffer, sizeof buffer, n, never_, quiet) == sys::VirtualSerialLine::ReadResult::TimedOut;
}

void LinePeer::write(const std::vector<uint8_t>& bytes) {
    EXPECT_TRUE(pty_.write(bytes.data(), bytes.size()));
}

}  // namespace qv2::testing
