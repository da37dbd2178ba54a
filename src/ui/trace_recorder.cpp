/*
 * Implements the recorder's two sides. The link thread appends a copy of each frame to the waiting
 * ring under the lock. The window thread's take() copies the ring, oldest first, into a second
 * buffer and empties it.
 */
#include "ui/trace_recorder.h"

#include <algorithm>
#include <cstring>

namespace qv2::ui {

TraceRecorder::TraceRecorder(const sys::LocalClock& clock, std::function<void()> ring)
    : clock_(&clock),
      ring_(std::move(ring)),
      waiting_(std::make_unique<Ring>()),
      taken_(std::make_unique<Ring>()) {}

void TraceRecorder::onTraceFrame(TraceDirection direction, uint64_t, const uint8_t* frame, size_t length) {
    if (!recording_.load(std::memory_order_acquire)) return;
    // The clock is read before locking, so the lock covers only the copy.
    const sys::LocalClock::Instant seen = clock_.load(std::memory_order_acquire)->now();
    bool ringNow = false;
    {
        std::lock_guard hold(lock_);
        if (count_ == kCapacity) {
            ++dropped_;
        } else {
            // This is the slot after the newest record, wrapping round. With first_ 250 and count_
            // 10, the record goes to index (250 + 10) % 256 = 4.
            TraceRecord& record = (*waiting_)[(first_ + count_) % kCapacity];
            ++count_;
            record.seen = seen;
            record.direction = direction;
            // length keeps the frame's real size, capped at 65535, while only the first
            // kMaxDeviceFrame bytes are copied.
            record.length = static_cast<uint16_t>(std::min<size_t>(length, UINT16_MAX));
            std::memcpy(record.bytes.data(), frame, std::min(length, record.bytes.size()));
        }
        // Only the first frame after a take() rings; later frames find rung_ set until take()
        // clears it.
        if (!rung_) {
            rung_ = true;
            ringNow = true;
        }
    }
    if (ringNow && ring_) ring_();
}

std::span<const TraceRecord> TraceRecorder::take(uint64_t& dropped) {
    size_t taken = 0;
    {
        std::lock_guard hold(lock_);
        // Oldest first into the window's buffer, so the ring is free again at once.
        for (; taken < count_; ++taken) (*taken_)[taken] = (*waiting_)[(first_ + taken) % kCapacity];
        first_ = 0;
        count_ = 0;
        dropped = dropped_;
        dropped_ = 0;
        rung_ = false;
    }
    return {taken_->data(), taken};
}

}  // namespace qv2::ui
