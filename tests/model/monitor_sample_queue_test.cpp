#include "model/monitor_sample_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv2 {
namespace {

MonitorSample numbered(uint32_t sequence) {
    MonitorSample s;
    s.sequence = sequence;
    return s;
}

// The window is told once per batch, and reminded while it does not come, in case the
// message that told it was lost; a full queue keeps the newest readings and counts the rest.
TEST(MonitorSampleQueue, TellsOncePerBatchRemindsAndKeepsTheNewest) {
    MonitorSampleQueue queue;
    std::vector<uint32_t> toldAt;
    constexpr uint32_t kPushed = 1000;
    for (uint32_t i = 0; i < kPushed; ++i)
        if (queue.push(numbered(i))) toldAt.push_back(i);
    const std::vector<uint32_t> expected{0, 128, 256, 384, 512, 640, 768, 896};
    EXPECT_EQ(toldAt, expected);

    std::vector<MonitorSample> out(MonitorSampleQueue::kCapacity);
    uint32_t dropped = 0;
    ASSERT_EQ(queue.takeAll(out.data(), dropped), MonitorSampleQueue::kCapacity);
    EXPECT_EQ(dropped, kPushed - MonitorSampleQueue::kCapacity);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].sequence, kPushed - out.size() + i);

    EXPECT_TRUE(queue.push(numbered(kPushed))) << "an emptied queue tells at once again";
    EXPECT_FALSE(queue.push(numbered(kPushed + 1)));
    EXPECT_EQ(queue.takeAll(out.data(), dropped), 2u);
    EXPECT_EQ(dropped, 0u);
}

}  // namespace
}  // namespace qv2
