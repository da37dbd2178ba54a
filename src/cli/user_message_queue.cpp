#include "cli/user_message_queue.h"

namespace qv2::cli {

void UserMessageQueue::postUserMessage(uint32_t kind, int32_t value) {
    {
        std::lock_guard hold(lock_);
        if (count_ == kCapacity) {
            // The link must never wait for the front end; a message that finds no room is lost,
            // as a refused post would be.
            ++dropped_;
            return;
        }
        ring_[(head_ + count_) % kCapacity] = {kind, value};
        ++count_;
    }
    posted_.set();
}

bool UserMessageQueue::take(UserMessage& message) {
    std::lock_guard hold(lock_);
    if (count_ == 0) return false;
    message = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return true;
}

size_t UserMessageQueue::dropped() const {
    std::lock_guard hold(lock_);
    return dropped_;
}

}  // namespace qv2::cli
