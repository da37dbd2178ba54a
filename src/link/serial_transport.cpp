// The serial side of CommControl: opening and closing the port, writing host frames (link
// thread) and the reader thread that posts received bytes into the channel.

#include "link/comm_control.h"
#include "model/status.h"

namespace qv2 {

sys::SerialPort::OpenResult CommControl::openPort(const sys::PortEntry& entry, uint32_t baudRate) {
    frameWriter_.forgetTail();
    return port_.open(entry.path, baudRate);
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
        // be a stop. Only what is still to be received is thrown away. Output that cannot
        // leave is given up, and the operator must learn that it never reached the controller.
        const bool tailLeft = frameWriter_.finishTail(kDrainTimeout);
        const bool drained = port_.drainOutput(kDrainTimeout);
        port_.discardInput();
        port_.close();
        if (!tailLeft || !drained) frameLost_ = true;
    }
    if (frameLost_) {
        frameLost_ = false;
        showStatus(code(StatusCode::ErrorCommunication));
    }
    frameWriter_.forgetTail();
    readerStarted_ = false;
    linkUp_ = false;
    if (portOpen_) {
        portOpen_ = false;
        listener_.onPortClosed();
    }
}

// A frame the port could not take whole within the deadline is finished before the next
// one (WholeFrameWriter). One that could not be started at all is reported once the message
// that sent it has been handled (dispatchMessage); its protocol state waits for the reply
// as after any request without one. The trace shows the frames that (at least partly) went.
void CommControl::writePort(const uint8_t* frame, size_t length) {
    if (!port_.isOpen()) return;
    if (frameWriter_.write(frame, length, timings_.writeTimeout) == WholeFrameWriter::Sent::NotStarted) {
        frameLost_ = true;
        return;
    }
    trace_.frame(TraceDirection::HostToDevice, frame, length);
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
                const uint8_t notice[3] = {messageHeader(MessageClass::Notice, 2), kNoticeSerialDeviceGone,
                                           generation};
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
