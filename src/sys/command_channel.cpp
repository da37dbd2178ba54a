// The channel is a ring buffer under one mutex. Writers wait on a condition variable for
// space; the reader waits on dataQueued_ together with its stop event, so one wait serves
// "bytes or stop". A writer that turns the ring non-empty sets dataQueued_ after it has let
// go of the mutex, so that the reader it wakes finds the mutex free rather than waking only
// to sleep again on it. The reader resets dataQueued_ under the mutex when it finds the ring
// empty, just before it waits: any bytes queued after that look come with a set() after the
// reset, so no wake-up is lost, and a set() that arrives late only costs one more look.
#include "sys/command_channel.h"

#include <algorithm>
#include <cstring>

namespace qv2::sys {

CommandChannel::CommandChannel() = default;

bool CommandChannel::write(const uint8_t* bytes, size_t count, const std::atomic<bool>* cancel) {
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    bool queued = true;
    bool turnedNonEmpty = false;
    {
        std::unique_lock lock(mutex_);
        while (count > 0) {
            // A message that fits the ring goes in whole, so giving up never leaves a part of
            // it for the reader to take as the start of the next message. Longer writes go in
            // pieces as space frees.
            const size_t needed = std::min(count, kCapacity);
            const auto fits = [&] { return kCapacity - count_ >= needed; };
            if (!fits() && turnedNonEmpty) {
                // The reader has to take the first pieces before the rest fits.
                dataQueued_.set();
                turnedNonEmpty = false;
            }
            spaceFreed_.wait(lock, [&] { return closed_ || fits() || cancelled(); });
            if (closed_ || !fits()) {
                queued = false;
                break;
            }
            while (count > 0 && count_ < kCapacity) {
                const size_t tail = (head_ + count_) % kCapacity;
                const size_t piece = std::min({count, kCapacity - count_, kCapacity - tail});
                std::memcpy(ring_ + tail, bytes, piece);
                if (count_ == 0) turnedNonEmpty = true;
                count_ += piece;
                bytes += piece;
                count -= piece;
            }
        }
    }
    if (turnedNonEmpty) dataQueued_.set();
    return queued;
}

void CommandChannel::wakeWriters() {
    // Under the mutex, so that a writer between its look at the flag and its wait cannot
    // miss the wake-up.
    std::lock_guard lock(mutex_);
    spaceFreed_.notify_all();
}

CommandChannel::ReadResult CommandChannel::read(uint8_t* buffer, size_t max, size_t& count, Event& stop,
                                                std::chrono::milliseconds timeout) {
    count = 0;
    const bool limited = timeout.count() >= 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (count_ > 0) {
                while (count < max && count_ > 0) {
                    const size_t piece = std::min({max - count, count_, kCapacity - head_});
                    std::memcpy(buffer + count, ring_ + head_, piece);
                    head_ = (head_ + piece) % kCapacity;
                    count_ -= piece;
                    count += piece;
                }
                spaceFreed_.notify_all();
                return ReadResult::Data;
            }
            dataQueued_.reset();
        }
        // Stop is listed first so that it wins when both are signalled. A failed wait
        // would fail again at once: end the read rather than spin.
        std::chrono::milliseconds wait = kWaitForever;
        if (limited) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero()) return ReadResult::TimedOut;
            wait = std::chrono::ceil<std::chrono::milliseconds>(left);
        }
        const Event::WaitResult woken = Event::waitAny(stop, dataQueued_, wait);
        if (woken == Event::WaitResult::Failed) return ReadResult::Failed;
        if (woken == Event::WaitResult::TimedOut) return ReadResult::TimedOut;
        if (woken != Event::WaitResult::Second) return ReadResult::Stopped;
    }
}

void CommandChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    spaceFreed_.notify_all();
}

size_t CommandChannel::queued() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace qv2::sys
