// Writes host frames to the serial port so that each goes out whole or not at all.
//
// A write that meets a line taking no more bytes (flow control holding it, a far end that
// does not read) gives up at its deadline and may leave a frame cut. The controller would read
// the head of that frame joined to the next one, so the cut-off tail is kept here and written
// before anything else; a frame whose turn comes while that tail still cannot leave is not
// started at all. Link thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "link/frames.h"
#include "sys/serial_port.h"

namespace qv2 {

class WholeFrameWriter {
public:
    enum class Sent { Whole, Cut, NotStarted };

    explicit WholeFrameWriter(sys::SerialPort& port) : port_(port) {}

    // Writes what is left of an earlier frame, then `frame`, within `timeout` in all.
    // Cut: part of the frame went, the rest follows first thing at the next write.
    Sent write(const uint8_t* frame, size_t length, std::chrono::milliseconds timeout);
    // Writes what is left of an earlier frame; true when nothing is left.
    bool finishTail(std::chrono::milliseconds timeout);
    // A new port, or one being closed: nothing of the old one is owed.
    void forgetTail() { tailLength_ = 0; }
    size_t tailLength() const { return tailLength_; }

private:
    sys::SerialPort& port_;
    uint8_t tail_[kMaxHostFrame] = {};
    size_t tailLength_ = 0;
};

}  // namespace qv2
