// The link's in-process command channel: a 1024-byte byte queue with many writers and one
// reader. Nothing outside the process can see or open it.
//
// Writers: write() blocks while the queue is full and returns once every byte is in (or the
// channel was closed). A write of one message (at most kCapacity bytes) is queued whole, so
// the bytes of one message never interleave with another writer's; no lock is needed around
// it.
// Reader (the link thread only): read() returns as soon as bytes are queued or `stop` is
// signalled; it never waits in slices. A wait that cannot work (an event that could not be
// created) ends the read as Failed, so the reader never spins on it; it closes the channel
// then, so that no writer waits for it for ever.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "sys/event.h"

namespace qv2::sys {

class CommandChannel {
public:
    static constexpr size_t kCapacity = 1024;

    CommandChannel();
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // False when the channel is closed, or when `cancel` is set and wakeWriters() called
    // while the write waits; otherwise every byte has been queued. A write of at most
    // kCapacity bytes waits until all of them fit and queues them at once, so a write that
    // gives up leaves no part of its message behind.
    bool write(const uint8_t* bytes, size_t count, const std::atomic<bool>* cancel = nullptr);

    // Makes blocked writers look at their cancel flag again.
    void wakeWriters();

    enum class ReadResult { Data, Stopped, Failed, TimedOut };
    // Copies up to `max` queued bytes into `buffer` and sets `count`. With a time-out of zero
    // or more, TimedOut when nothing came within it.
    ReadResult read(uint8_t* buffer, size_t max, size_t& count, Event& stop,
                    std::chrono::milliseconds timeout = kWaitForever);

    // Ends every blocked and later write with false; queued bytes stay readable.
    void close();

    size_t queued() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable spaceFreed_;
    Event dataQueued_{Event::Reset::Manual};
    uint8_t ring_[kCapacity];
    size_t head_ = 0;   // next byte to read
    size_t count_ = 0;  // bytes queued
    bool closed_ = false;
};

}  // namespace qv2::sys
