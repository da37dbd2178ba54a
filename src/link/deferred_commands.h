// DeferredCommands: operator commands that wait while the controller owes a reply.
//
// The controller takes one request at a time and its replies carry nothing that names their
// request, so a command that would send while a reply is outstanding is kept here, whole, and
// carried out once the line is free, in the order given. Fixed storage: nothing is allocated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/channel_messages.h"

namespace qv2 {

class DeferredCommands {
public:
    static constexpr size_t kCapacity = 16;

    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }

    // False when full: the command is not kept.
    bool push(const uint8_t* message, size_t length) {
        if (count_ == kCapacity || length > kMaxChannelMessage) return false;
        Entry& e = entries_[(head_ + count_) % kCapacity];
        std::memcpy(e.bytes, message, length);
        e.length = length;
        ++count_;
        return true;
    }

    // Copies the oldest command out and removes it; false when there is none.
    bool pop(uint8_t* message, size_t& length) {
        if (count_ == 0) return false;
        const Entry& e = entries_[head_];
        std::memcpy(message, e.bytes, e.length);
        length = e.length;
        head_ = (head_ + 1) % kCapacity;
        --count_;
        return true;
    }

    // Removes every command for which `drop(message, length)` says true, keeping the order
    // of the others.
    template <typename Predicate>
    void removeIf(Predicate drop) {
        size_t kept = 0;
        for (size_t i = 0; i < count_; ++i) {
            const Entry e = entries_[(head_ + i) % kCapacity];
            if (!drop(e.bytes, e.length)) entries_[(head_ + kept++) % kCapacity] = e;
        }
        count_ = kept;
    }

    void clear() {
        head_ = 0;
        count_ = 0;
    }

private:
    struct Entry {
        uint8_t bytes[kMaxChannelMessage];
        size_t length;
    };
    std::array<Entry, kCapacity> entries_{};
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace qv2
