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

// Cuts the far end's bytes into host frames; false when a frame is cut short or is not one
// of the numbered ones in order from `next`.
bool allWholeAndInOrder(const Bytes& stream, int32_t& next) {
    size_t at = 0;
    while (at < stream.size()) {
        const Bytes expected = numberedFrame(next);
        if (stream.size() - at < expected.size()) return false;
        if (!std::equal(expected.begin(), expected.end(), stream.begin() + at)) return false;
        at += expected.size();
        ++next;
    }
    return true;
}

TEST(WholeFrameWriter, FrameCutByTheDeadlineIsFinishedBeforeTheNextOne) {
    LinePeer farEnd;
    sys::SerialPort port;
    ASSERT_EQ(port.open(farEnd.devicePath(), 115200), sys::SerialPort::OpenResult::Ok);
    WholeFrameWriter writer(port);

    // The far end reads nothing: frames pile up until one no longer fits whole.
    int32_t written = 0;
    Sent sent = Sent::Whole;
    for (; sent == Sent::Whole && written < 100000; ++written)
        sent = writer.write(numberedFrame(written).data(), 13, 5ms);
    ASSERT_EQ(sent, Sent::Cut) << "the line never filled";
    ASSERT_GT(writer.tailLength(), 0u);
    // Still full: the next frame is not started at all (it is never sent), the tail stays owed.
    const size_t tail = writer.tailLength();
    EXPECT_EQ(writer.write(numberedFrame(-1).data(), 13, 5ms), Sent::NotStarted);
    EXPECT_EQ(writer.tailLength(), tail);

    // The far end reads again: the tail goes first, then the frames that follow.
    Bytes stream = farEnd.read(size_t(written) * 13 - tail, 5s);
    ASSERT_EQ(stream.size(), size_t(written) * 13 - tail);
    for (int32_t i = written; i < written + 3; ++i)
        EXPECT_EQ(writer.write(numberedFrame(i).data(), 13, 1000ms), Sent::Whole);
    EXPECT_EQ(writer.tailLength(), 0u);
    const Bytes rest = farEnd.read(tail + 3 * 13, 2s);
    stream.insert(stream.end(), rest.begin(), rest.end());
    int32_t next = 0;
    EXPECT_TRUE(allWholeAndInOrder(stream, next)) << "frame " << next << " is not whole";
    EXPECT_EQ(next, written + 3);
    EXPECT_TRUE(farEnd.silentFor(20ms));
}

}  // namespace
}  // namespace qv2::testing
