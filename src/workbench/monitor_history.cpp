/*
 * Keeps a monitor run in a fixed-size ring of recent points plus a long-term series of bucket
 * points. add writes each point into the ring, counts it, and folds its jump flags into the open
 * bucket. When the bucket holds bucketSize readings, the last point is kept in the long-term
 * series carrying the bucket's combined flags. When the series fills, halveLongTerm merges
 * neighbouring pairs and doubles the bucket size. clear resets counters without reallocating.
 */
#include "workbench/monitor_history.h"

#include <cmath>

namespace qv2::workbench {

namespace {

// A point standing for several readings is flagged when any of them was, with the largest step.
void keepJump(MonitorAxisPoint& into, bool jump, double size) {
    if (!jump) return;
    // A later flagged reading replaces the stored step only when its magnitude is larger, so the
    // largest step of the bucket survives.
    if (!into.jump || std::fabs(size) > std::fabs(into.jumpSize)) into.jumpSize = size;
    into.jump = true;
}

}  // namespace

MonitorHistory::MonitorHistory(size_t recentCapacity, size_t longTermCapacity)
    : recent_(recentCapacity < 1 ? 1 : recentCapacity),
      longTerm_(longTermCapacity < 2 ? 2 : longTermCapacity) {}

void MonitorHistory::clear() {
    recentHead_ = 0;
    recentCount_ = 0;
    longTermCount_ = 0;
    bucketSize_ = 1;
    inBucket_ = 0;
    bucketRa_ = {};
    bucketDec_ = {};
    readings_ = 0;
    jumpReadings_ = 0;
    dropped_ = 0;
    // The change counter also moves on clear, so a face redraws the emptied history.
    ++changeCount_;
}

const MonitorPoint& MonitorHistory::recent(size_t i) const {
    return recent_[(recentHead_ + i) % recent_.size()];
}

void MonitorHistory::add(const MonitorPoint& point) {
    // When the ring is full, the oldest point is overwritten and the head advances; otherwise the
    // point goes after the last one held.
    if (recentCount_ == recent_.size()) {
        recent_[recentHead_] = point;
        recentHead_ = (recentHead_ + 1) % recent_.size();
    } else {
        recent_[(recentHead_ + recentCount_) % recent_.size()] = point;
        ++recentCount_;
    }
    ++readings_;
    if (point.anyJump()) ++jumpReadings_;
    ++changeCount_;

    keepJump(bucketRa_, point.ra.jump, point.ra.jumpSize);
    keepJump(bucketDec_, point.dec.jump, point.dec.jumpSize);
    // While the bucket is still open, only the counters and the jump flags have been updated.
    if (++inBucket_ < bucketSize_) return;
    if (longTermCount_ == longTerm_.size()) halveLongTerm();
    MonitorPoint& kept = longTerm_[longTermCount_++];
    kept = point;
    // The copy's own flags are dropped and replaced by the bucket's combined flags, which already
    // include this reading.
    kept.ra.jump = false;
    kept.dec.jump = false;
    keepJump(kept.ra, bucketRa_.jump, bucketRa_.jumpSize);
    keepJump(kept.dec, bucketDec_.jump, bucketDec_.jumpSize);
    inBucket_ = 0;
    bucketRa_ = {};
    bucketDec_ = {};
}

// Pairs merge into their later point, which keeps the jump flags of both.
void MonitorHistory::halveLongTerm() {
    size_t out = 0;
    for (size_t i = 0; i + 1 < longTermCount_; i += 2) {
        const MonitorPoint& earlier = longTerm_[i];
        MonitorPoint merged = longTerm_[i + 1];
        keepJump(merged.ra, earlier.ra.jump, earlier.ra.jumpSize);
        keepJump(merged.dec, earlier.dec.jump, earlier.dec.jumpSize);
        longTerm_[out++] = merged;
    }
    // With an odd count, the last point is carried over unmerged. Example: 4096 points become
    // 2048, and the bucket size goes from 1 to 2.
    if (longTermCount_ % 2 == 1) longTerm_[out++] = longTerm_[longTermCount_ - 1];
    longTermCount_ = out;
    bucketSize_ *= 2;
}

}  // namespace qv2::workbench
