/*
 * Keeps the bytes of a frame the port cut off and writes them before the next frame, so the
 * controller never reads two frames run together. The tail and the new frame share one deadline.
 */
#include "link/whole_frame_writer.h"

#include <algorithm>
#include <cstring>

namespace qv2 {

bool WholeFrameWriter::finishTail(std::chrono::milliseconds timeout) {
    if (tailLength_ == 0) return true;
    size_t written = 0;
    port_.write(tail_, tailLength_, timeout, written);
    tailLength_ -= written;
    // The unsent rest moves to the front. Example: 6 tail bytes with 4 written leaves 2 at
    // tail_[0].
    std::memmove(tail_, tail_ + written, tailLength_);
    return tailLength_ == 0;
}

WholeFrameWriter::Sent WholeFrameWriter::write(const uint8_t* frame, size_t length,
                                               std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    if (!finishTail(timeout)) return Sent::NotStarted;
    // The frame gets only the time the tail left, rounded up; an overrun becomes zero.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    size_t written = 0;
    port_.write(frame, length, std::max(left, std::chrono::milliseconds(0)), written);
    if (written == 0) return Sent::NotStarted;
    if (written == length) return Sent::Whole;
    // Frames are at most kMaxHostFrame bytes; a longer write's rest is not ours to keep.
    tailLength_ = std::min(length - written, sizeof tail_);
    std::memcpy(tail_, frame + written, tailLength_);
    return Sent::Cut;
}

}  // namespace qv2
