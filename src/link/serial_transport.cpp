// The serial side of CommControl: opening and closing the port, writing host frames (link
// thread) and the reader thread that posts received bytes into the channel.

#include <algorithm>
#include <cstring>

#include "link/comm_control.h"

namespace qv2 {

bool CommControl::openPort(const sys::PortEntry& entry, uint32_t baudRate) {
    unsentCount_ = 0;
    return port_.open(entry.path, baudRate) == sys::SerialPort::OpenResult::Ok;
}

void CommControl::startReader() {
    ++portGeneration_;
    readerStarted_ = false;
    readerStopping_.store(false);
    readerStopEvent_.reset();
    const uint8_t generation = portGeneration_;
    readerThread_ = std::thread([this, generation] { runReader(generation); });
}

void CommControl::closePort() {
    if (readerThread_.joinable()) {
        readerStopping_.store(true);
        readerStopEvent_.set();
        channel_.wakeWriters();  // a reader blocked on a full channel gives up its write
        readerThread_.join();
    }
    if (port_.isOpen()) {
        // Let frames already written leave the line before the port goes: the last one may
        // be a stop. Only what is still to be received is thrown away.
        finishUnsentTail(kDrainTimeout);
        port_.drainOutput(kDrainTimeout);
        port_.discardInput();
        port_.close();
    }
    unsentCount_ = 0;
    readerStarted_ = false;
    linkUp_ = false;
    portOpen_ = false;
}

bool CommControl::finishUnsentTail(std::chrono::milliseconds deadline) {
    if (unsentCount_ == 0) return true;
    size_t written = 0;
    port_.write(unsentTail_, unsentCount_, deadline, written);
    unsentCount_ -= written;
    std::memmove(unsentTail_, unsentTail_ + written, unsentCount_);
    return unsentCount_ == 0;
}

// A frame goes out whole or not at all: when the line takes no more (flow control, a far end
// that does not read) a frame can be cut after the write deadline; its tail is then written
// before anything else, and a frame whose turn comes while that tail still cannot leave is
// not started. Either way the caller's protocol state waits for a reply, as after any write
// that failed; the trace shows only frames that went out whole.
void CommControl::writePort(const uint8_t* frame, size_t length) {
    if (!port_.isOpen()) return;
    const auto deadline = std::chrono::steady_clock::now() + timings_.writeTimeout;
    if (!finishUnsentTail(timings_.writeTimeout)) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    size_t written = 0;
    port_.write(frame, length, std::max(left, std::chrono::milliseconds(0)), written);
    if (written == 0) return;
    trace_.frame(TraceDirection::HostToDevice, frame, length);
    unsentCount_ = length - written;
    std::memcpy(unsentTail_, frame + written, unsentCount_);
}

void CommControl::runReader(uint8_t generation) {
    const uint8_t started[3] = {messageHeader(MessageClass::Notice, 2), kNoticeReaderStarted, generation};
    if (!channel_.write(started, sizeof started, &readerStopping_)) return;
    uint8_t bytes[kSerialReadSize];
    for (;;) {
        size_t count = 0;
        switch (port_.read(bytes, sizeof bytes, count, readerStopEvent_)) {
            case sys::SerialPort::ReadResult::Stopped:
                return;
            case sys::SerialPort::ReadResult::Data:
                if (!postSerialData(bytes, count)) return;
                break;
            case sys::SerialPort::ReadResult::Gone: {
                // Tell the link once, then wait only for the stop: a port that failed would
                // otherwise report its failure again at once, for ever.
                const uint8_t notice[3] = {messageHeader(MessageClass::Notice, 2), kNoticeSerialDeviceGone, generation};
                channel_.write(notice, sizeof notice, &readerStopping_);
                readerStopEvent_.wait(sys::kWaitForever);
                return;
            }
        }
    }
}

bool CommControl::postSerialData(const uint8_t* bytes, size_t count) {
    uint8_t message[1 + kMaxSerialChunk];
    while (count > 0) {
        const size_t n = count < kMaxSerialChunk ? count : kMaxSerialChunk;
        message[0] = messageHeader(MessageClass::SerialData, n);
        for (size_t i = 0; i < n; ++i) message[1 + i] = bytes[i];
        // No lock around the write: the channel queues the chunk whole, and a reader waiting
        // on a lock could not see its cancel flag when the link closes the port.
        if (!channel_.write(message, n + 1, &readerStopping_)) return false;
        bytes += n;
        count -= n;
    }
    return true;
}

}  // namespace qv2
