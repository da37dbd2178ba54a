// The one place where protocol traffic can be watched: every host frame written and every
// device frame received, with a millisecond time stamp. Off (no sink) by default; the cost
// when off is one atomic load per frame. The sink is called on the link thread and must
// neither block for long nor call back into the link.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qv2 {

enum class TraceDirection { HostToDevice, DeviceToHost };

class iProtocolTraceSink {
public:
    // `milliseconds` counts from the moment the link was built (steady clock).
    virtual void onTraceFrame(TraceDirection direction, uint64_t milliseconds, const uint8_t* frame,
                              size_t length) = 0;

protected:
    ~iProtocolTraceSink() = default;
};

class ProtocolTrace {
public:
    void setSink(iProtocolTraceSink* sink) { sink_.store(sink, std::memory_order_release); }

    void frame(TraceDirection direction, const uint8_t* frame, size_t length) const {
        iProtocolTraceSink* sink = sink_.load(std::memory_order_acquire);
        if (sink == nullptr) return;
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        sink->onTraceFrame(direction,
                           static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                           frame, length);
    }

private:
    std::atomic<iProtocolTraceSink*> sink_{nullptr};
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace qv2
