// Each direction is a ring under the line's one mutex. Readers wait on the direction's
// manual-reset event together with their stop event (stop listed first, so it wins); the
// event is reset under the mutex only when the ring is found empty, and set after every push,
// so no wake-up is lost. Writers wait for room on a condition variable with their deadline.
// Closing the device sets both events, so that every waiting reader looks again and finds the
// line gone.
#include "sys/loopback_line.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sys/deadline.h"

namespace qv2::sys {
namespace {

constexpr char kNamePrefix[] = "loopback:";

// Lines that may still be alive, for opening by name. Touched only when a line is made or a
// client attaches, never per byte.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<LoopbackLine>> lines;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

std::shared_ptr<LoopbackLine> findLine(Registry& lines, const char* name) {
    for (const std::weak_ptr<LoopbackLine>& entry : lines.lines) {
        std::shared_ptr<LoopbackLine> line = entry.lock();
        if (line && std::strcmp(line->name(), name) == 0) return line;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<LoopbackLine> LoopbackLine::create() {
    static std::atomic<uint32_t> lastNumber{0};
    auto line = std::make_shared<LoopbackLine>(Token{});
    if (!line->toDeviceQueued_.valid() || !line->toClientQueued_.valid()) return nullptr;
    std::snprintf(line->name_, sizeof line->name_, "%s%u", kNamePrefix, unsigned(++lastNumber));

    Registry& lines = registry();
    std::lock_guard lock(lines.mutex);
    std::erase_if(lines.lines, [](const std::weak_ptr<LoopbackLine>& entry) { return entry.expired(); });
    lines.lines.push_back(line);
    return line;
}

bool LoopbackLine::isLoopbackName(const char* path) {
    return path != nullptr && std::strncmp(path, kNamePrefix, sizeof kNamePrefix - 1) == 0;
}

LoopbackLine::AttachResult LoopbackLine::attachClient(const char* name, std::shared_ptr<LoopbackLine>& line) {
    Registry& lines = registry();
    std::lock_guard registryLock(lines.mutex);
    std::shared_ptr<LoopbackLine> found = findLine(lines, name);
    if (!found) return AttachResult::NotFound;
    {
        std::lock_guard lock(found->mutex_);
        if (found->deviceClosed_) return AttachResult::NotFound;
        if (found->clientAttached_) return AttachResult::Busy;
        found->clientAttached_ = true;
        // Nothing from before this client opened the line is meant for it.
        found->toClient_.count = 0;
        found->toClientQueued_.reset();
    }
    found->spaceFreed_.notify_all();
    line = std::move(found);
    return AttachResult::Ok;
}

bool LoopbackLine::clientAttached(const char* name) {
    Registry& lines = registry();
    std::lock_guard registryLock(lines.mutex);
    const std::shared_ptr<LoopbackLine> found = findLine(lines, name);
    if (!found) return false;
    std::lock_guard lock(found->mutex_);
    return found->clientAttached_;
}

LoopbackLine::LoopbackLine(Token) {}

size_t LoopbackLine::Queue::push(const uint8_t* from, size_t max) {
    size_t pushed = 0;
    while (pushed < max && count < kQueueSize) {
        const size_t tail = (head + count) % kQueueSize;
        const size_t piece = std::min({max - pushed, kQueueSize - count, kQueueSize - tail});
        std::memcpy(bytes + tail, from + pushed, piece);
        count += piece;
        pushed += piece;
    }
    return pushed;
}

size_t LoopbackLine::Queue::pop(uint8_t* to, size_t max) {
    size_t popped = 0;
    while (popped < max && count > 0) {
        const size_t piece = std::min({max - popped, count, kQueueSize - head});
        std::memcpy(to + popped, bytes + head, piece);
        head = (head + piece) % kQueueSize;
        count -= piece;
        popped += piece;
    }
    return popped;
}

LoopbackLine::ReadResult LoopbackLine::read(Queue& queue, Event& queued, uint8_t* buffer, size_t max,
                                            size_t& count, Event& stop, std::chrono::milliseconds timeout) {
    count = 0;
    const Deadline deadline(timeout);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (deviceClosed_) return ReadResult::Gone;
            if (queue.count == 0) queued.reset();
        }
        // While bytes are queued the event is set and this returns at once, unless stop is
        // set too: stop wins.
        switch (Event::waitAny(stop, queued, deadline.left())) {
            case Event::WaitResult::First:
                return ReadResult::Stopped;
            case Event::WaitResult::TimedOut:
                return ReadResult::TimedOut;
            case Event::WaitResult::Failed:
                return ReadResult::Gone;  // a wait that cannot work would fail again at once
            case Event::WaitResult::Second:
                break;
        }
        {
            std::lock_guard lock(mutex_);
            if (deviceClosed_) return ReadResult::Gone;
            count = queue.pop(buffer, max);
        }
        if (count > 0) {
            spaceFreed_.notify_all();
            return ReadResult::Data;
        }
    }
}

LoopbackLine::ReadResult LoopbackLine::deviceRead(uint8_t* buffer, size_t max, size_t& count, Event& stop,
                                                  std::chrono::milliseconds timeout) {
    return read(toDevice_, toDeviceQueued_, buffer, max, count, stop, timeout);
}

LoopbackLine::ReadResult LoopbackLine::clientRead(uint8_t* buffer, size_t max, size_t& count, Event& stop) {
    return read(toClient_, toClientQueued_, buffer, max, count, stop, kWaitForever);
}

bool LoopbackLine::deviceWrite(const uint8_t* bytes, size_t count) {
    const auto giveUp = std::chrono::steady_clock::now() + kDeviceWriteGiveUp;
    std::unique_lock lock(mutex_);
    size_t written = 0;
    for (;;) {
        if (deviceClosed_) return false;
        if (!clientAttached_) return true;  // nobody has the port open: the bytes are lost
        const size_t pushed = toClient_.push(bytes + written, count - written);
        written += pushed;
        if (pushed > 0) toClientQueued_.set();
        if (written == count) return true;
        const bool room = spaceFreed_.wait_until(lock, giveUp, [this] {
            return deviceClosed_ || !clientAttached_ || toClient_.count < kQueueSize;
        });
        if (!room) return false;
    }
}

void LoopbackLine::closeDevice() {
    {
        std::lock_guard lock(mutex_);
        deviceClosed_ = true;
        toDevice_.count = 0;
        toClient_.count = 0;
        toDeviceQueued_.set();
        toClientQueued_.set();
    }
    spaceFreed_.notify_all();
}

LoopbackLine::WriteResult LoopbackLine::clientWrite(const uint8_t* bytes, size_t count,
                                                    std::chrono::milliseconds deadline, size_t& written) {
    written = 0;
    const Deadline giveUp(deadline);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (deviceClosed_ || !clientAttached_) return WriteResult::Failed;
        const size_t pushed = toDevice_.push(bytes + written, count - written);
        written += pushed;
        if (pushed > 0) toDeviceQueued_.set();
        if (written == count) return WriteResult::Ok;
        const auto room = [this] { return deviceClosed_ || toDevice_.count < kQueueSize; };
        if (giveUp.never()) {
            spaceFreed_.wait(lock, room);
        } else if (!spaceFreed_.wait_until(lock, giveUp.end(), room)) {
            return WriteResult::TimedOut;
        }
    }
}

void LoopbackLine::discardClientInput() {
    {
        std::lock_guard lock(mutex_);
        toClient_.count = 0;
    }
    spaceFreed_.notify_all();
}

void LoopbackLine::detachClient() {
    {
        std::lock_guard lock(mutex_);
        clientAttached_ = false;
        toClient_.count = 0;
    }
    spaceFreed_.notify_all();
}

}  // namespace qv2::sys
