// Catches the link's protocol trace for the log: the link thread hands every frame to
// onTraceFrame(), which copies it with the instant it was seen into a fixed ring of records
// and, when the ring turns from empty to not empty, rings the window once; the window thread
// then takes everything in the ring at once with take(). Frames that find the ring full are
// counted, not kept.
//
// The link may still be inside onTraceFrame() after the sink was removed from it, so the
// recorder lives as long as the link does, and switching the trace off only clears a flag
// that onTraceFrame() checks first. No allocation after construction; the lock is held only
// for copying records.
//
// Threads: onTraceFrame() on the link thread; setRecording() and take() on the window thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "link/frames.h"
#include "link/protocol_trace.h"
#include "sys/local_clock.h"

namespace qv2::ui {

struct TraceRecord {
    sys::LocalClock::Instant seen{};
    TraceDirection direction = TraceDirection::HostToDevice;
    uint16_t length = 0;  // of the whole frame; at most kMaxDeviceFrame bytes are kept
    std::array<uint8_t, kMaxDeviceFrame> bytes{};
};

class TraceRecorder final : public iProtocolTraceSink {
public:
    // Far more frames than the link exchanges while the window thread is busy elsewhere.
    static constexpr size_t kCapacity = 256;

    // `ring` is called on the link thread, outside the lock, when frames wait and the window
    // has not been rung since it last took them; it must return at once.
    TraceRecorder(const sys::LocalClock& clock, std::function<void()> ring);

    void onTraceFrame(TraceDirection direction, uint64_t milliseconds, const uint8_t* frame,
                      size_t length) override;

    void setRecording(bool on) { recording_.store(on, std::memory_order_release); }
    bool recording() const { return recording_.load(std::memory_order_acquire); }
    // Frames seen after a test has swapped the clock carry its instants.
    void setClock(const sys::LocalClock& clock) { clock_.store(&clock, std::memory_order_release); }

    // Empties the ring: its records, oldest first, valid until the next take(), and in
    // `dropped` the number of frames that found it full since the last take().
    std::span<const TraceRecord> take(uint64_t& dropped);

private:
    using Ring = std::array<TraceRecord, kCapacity>;

    std::atomic<const sys::LocalClock*> clock_;
    std::function<void()> ring_;
    std::atomic<bool> recording_{false};

    std::mutex lock_;
    // Guarded by lock_: the records waiting, from `first_` on, `count_` of them.
    std::unique_ptr<Ring> waiting_;
    size_t first_ = 0;
    size_t count_ = 0;
    uint64_t dropped_ = 0;
    bool rung_ = false;

    // Window thread only: what the last take() handed out.
    std::unique_ptr<Ring> taken_;
};

}  // namespace qv2::ui
