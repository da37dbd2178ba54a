// Host frames over a line whose far end stops reading: a frame cut by the write deadline is
// finished before the next one starts, so the controller only ever reads whole frames.

#include "link/whole_frame_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/frames.h"
#include "support/line_peer.h"

namespace qv2::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Sent = WholeFrameWriter::Sent;

// Frame i: a goto request whose two values carry i, so every frame is told from the others.
Bytes numberedFrame(int32_t i) {
    uint8_t frame[kMaxHostFrame];
    return Bytes(frame, frame + buildTwoValueFrame(frame, 37, 1, 0xC0, i, ~i));
}

// Cuts the far end's bytes into host frames; false when a frame is cut short or is not the
// next of `numbers` (from `next` on).
bool allWholeAndInOrder(const Bytes& stream, const std::vector<int32_t>& numbers, size_t& next) {
    size_t at = 0;
    while (at < stream.size()) {
        if (next == numbers.size()) return false;
        const Bytes expected = numberedFrame(numbers[next]);
        if (stream.size() - at < expected.size()) return false;
        if (!std::equal(expected.begin(), expected.end(), stream.begin() + at)) return false;
        at += expected.size();
        ++next;
    }
    return true;
}

// The far end reads nothing until the line takes no more; then it reads everything. How full
// a pseudo-terminal is changes on its own (the kernel moves bytes between its buffers), so
// the test keeps writing until it has seen a frame cut and a frame not started, and then
// looks at what arrived: only whole frames, in order, every one that was (partly) written,
// none that was not started.
TEST(WholeFrameWriter, OnlyWholeFramesReachTheFarEnd) {
    LinePeer farEnd;
    sys::SerialPort port;
    ASSERT_EQ(port.open(farEnd.devicePath(), 115200), sys::SerialPort::OpenResult::Ok);
    WholeFrameWriter writer(port);

    std::vector<int32_t> started;  // written whole, or cut with the tail owed
    bool cut = false;
    bool notStarted = false;
    for (int32_t number = 0; number < 200000 && !(cut && notStarted); ++number) {
        switch (writer.write(numberedFrame(number).data(), 13, 5ms)) {
            case Sent::Whole:
                started.push_back(number);
                break;
            case Sent::Cut:
                started.push_back(number);
                cut = true;
                break;
            case Sent::NotStarted:
                notStarted = true;
                break;
        }
    }
    ASSERT_TRUE(cut && notStarted) << "the line never filled";

    // Everything the line took; then three more frames, the owed tail going first.
    Bytes stream = farEnd.read(started.size() * 13, 300ms);
    for (int32_t number = -3; number < 0; ++number) {
        EXPECT_EQ(writer.write(numberedFrame(number).data(), 13, 1000ms), Sent::Whole);
        started.push_back(number);
    }
    EXPECT_EQ(writer.tailLength(), 0u);
    const Bytes rest = farEnd.read(started.size() * 13 - stream.size(), 2s);
    stream.insert(stream.end(), rest.begin(), rest.end());
    size_t next = 0;
    EXPECT_TRUE(allWholeAndInOrder(stream, started, next)) << "frame " << next << " of " << started.size();
    EXPECT_EQ(next, started.size());
    EXPECT_TRUE(farEnd.silentFor(20ms));
}

}  // namespace
}  // namespace qv2::testing
