// The command-line tool's iWMUserSender: the (kind, value) messages AppModel posts on the link
// thread wait here until the tool's main thread takes them, as a window's message queue
// would hold them. Posting never blocks and never allocates: a fixed ring under a short
// lock, and an event that wakes the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "model/interfaces.h"
#include "sys/event.h"

namespace qv2::cli {

struct UserMessage {
    uint32_t kind = 0;
    int32_t value = 0;
};

class UserMessageQueue final : public iWMUserSender {
public:
    // Far more than the link posts between two looks of the main thread: one command yields
    // a handful of messages.
    static constexpr size_t kCapacity = 256;

    // Link thread.
    void postUserMessage(uint32_t kind, int32_t value) override;

    // Main thread: the oldest message, or false when none waits.
    bool take(UserMessage& message);
    // Messages dropped because the ring was full (none in practice).
    size_t dropped() const;

    // Signalled whenever a message was posted; auto-reset.
    sys::Event& posted() { return posted_; }

private:
    mutable std::mutex lock_;
    UserMessage ring_[kCapacity];
    size_t head_ = 0;
    size_t count_ = 0;
    size_t dropped_ = 0;
    sys::Event posted_{sys::Event::Reset::Auto};
};

}  // namespace qv2::cli
