// Cuts the bytes the controller receives into host frames:
//
//   | byte   | value                                           |
//   |--------|-------------------------------------------------|
//   | 0      | 0xAA, start byte                                |
//   | 1      | n, payload length 0..255                        |
//   | 2..n+1 | payload; byte 0 is the command number           |
//
// No checksum, no terminator, no time-out between bytes: a frame may arrive split over any
// number of reads. Bytes before a start byte are skipped; 0xAA inside a payload is payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv2::sim {

class HostFrameParser {
public:
    static constexpr uint8_t kStartByte = 0xAA;

    // True when `byte` completed a frame; payload() and length() show it until the next feed.
    bool feed(uint8_t byte);
    void reset();

    const uint8_t* payload() const { return payload_; }
    size_t length() const { return expected_; }

private:
    enum class State { HuntStart, ReadLength, ReadPayload };
    State state_ = State::HuntStart;
    size_t expected_ = 0;
    size_t received_ = 0;
    uint8_t payload_[255] = {};
};

}  // namespace qv2::sim
