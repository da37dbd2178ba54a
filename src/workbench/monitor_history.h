// MonitorHistory: the analysed readings of one monitor run, in bounded memory.
//
// Two stores, both allocated once: a ring of the most recent readings at full resolution, and
// a long-term series of the whole run that halves its resolution whenever it fills (every
// kept point stands for a bucket of readings and carries the jump flags of all of them), so
// that an hour at the line's full rate costs no more memory than a minute.
//
// Owned by the desktop panel or the command-line monitor; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbench/monitor_analysis.h"

namespace qv2::workbench {

class MonitorHistory {
public:
    static constexpr size_t kDefaultRecentCapacity = 8192;
    static constexpr size_t kDefaultLongTermCapacity = 4096;

    explicit MonitorHistory(size_t recentCapacity = kDefaultRecentCapacity,
                            size_t longTermCapacity = kDefaultLongTermCapacity);

    void clear();
    void add(const MonitorPoint& point);

    size_t recentSize() const { return recentCount_; }
    // i = 0 is the oldest reading still held at full resolution.
    const MonitorPoint& recent(size_t i) const;
    const MonitorPoint& latest() const { return recent(recentCount_ - 1); }
    bool empty() const { return recentCount_ == 0; }

    size_t longTermSize() const { return longTermCount_; }
    const MonitorPoint& longTerm(size_t i) const { return longTerm_[i]; }
    // Readings each long-term point stands for.
    size_t bucketSize() const { return bucketSize_; }

    // The whole run, oldest first, as finely as it is held: the long-term points older than
    // the recent ring, then every reading of the ring. `visit(const MonitorPoint&)`.
    template <typename Visit>
    void forEachPoint(Visit&& visit) const {
        const int64_t firstRecent = recentCount_ == 0 ? INT64_MAX : recent(0).monotonicMicros;
        for (size_t i = 0; i < longTermCount_ && longTerm_[i].monotonicMicros < firstRecent; ++i)
            visit(longTerm_[i]);
        for (size_t i = 0; i < recentCount_; ++i) visit(recent(i));
    }

    uint64_t readings() const { return readings_; }
    uint64_t jumpReadings() const { return jumpReadings_; }
    uint64_t dropped() const { return dropped_; }
    void addDropped(uint64_t count) { dropped_ += count; }
    // Changes whenever a reading is added or the history cleared: a face redraws when it moved.
    uint64_t changeCount() const { return changeCount_; }

private:
    void halveLongTerm();

    std::vector<MonitorPoint> recent_;
    size_t recentHead_ = 0;  // oldest
    size_t recentCount_ = 0;
    std::vector<MonitorPoint> longTerm_;
    size_t longTermCount_ = 0;
    size_t bucketSize_ = 1;
    size_t inBucket_ = 0;
    MonitorAxisPoint bucketRa_;  // the jump flags of the readings in the open bucket
    MonitorAxisPoint bucketDec_;
    uint64_t readings_ = 0;
    uint64_t jumpReadings_ = 0;
    uint64_t dropped_ = 0;
    uint64_t changeCount_ = 0;
};

}  // namespace qv2::workbench
