// MonitorSampleQueue: monitor readings on their way from the link thread to the window thread.
//
// A fixed ring under a mutex: push() on the link thread copies one reading in and says whether
// the queue was empty, so that the caller posts one message per batch, not one per reading;
// takeAll() on the window thread copies everything out (a reminder now and then while the
// window does not come). Nothing is allocated after
// construction. When the window falls behind by a whole ring, the oldest readings give way
// and are counted, so the newest are always there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "model/records.h"

namespace qv2 {

class MonitorSampleQueue {
public:
    static constexpr size_t kCapacity = 512;
    static constexpr size_t kRemindEvery = 128;

    // Returns true when the window should be told: the queue was empty before this reading,
    // or it has grown by another kRemindEvery readings since, in case the message that told it
    // was lost (a full message queue) and the window would otherwise never come.
    bool push(const MonitorSample& sample) {
        std::lock_guard guard(mutex_);
        const bool wasEmpty = count_ == 0;
        if (count_ == kCapacity) {
            head_ = (head_ + 1) % kCapacity;
            --count_;
            ++dropped_;
        }
        ring_[(head_ + count_) % kCapacity] = sample;
        ++count_;
        ++sinceTold_;
        if (!wasEmpty && sinceTold_ < kRemindEvery) return false;
        sinceTold_ = 0;
        return true;
    }

    // Copies the queued readings, oldest first, into `out` (kCapacity entries) and empties the
    // queue; `dropped` gets the readings lost since the last call.
    size_t takeAll(MonitorSample* out, uint32_t& dropped) {
        std::lock_guard guard(mutex_);
        for (size_t i = 0; i < count_; ++i) out[i] = ring_[(head_ + i) % kCapacity];
        const size_t taken = count_;
        head_ = 0;
        count_ = 0;
        dropped = dropped_;
        dropped_ = 0;
        sinceTold_ = 0;
        return taken;
    }

private:
    std::mutex mutex_;
    std::array<MonitorSample, kCapacity> ring_{};
    size_t head_ = 0;
    size_t count_ = 0;
    uint32_t dropped_ = 0;
    size_t sinceTold_ = 0;  // readings pushed since the window was last told
};

}  // namespace qv2
