/*
 * Splits host bytes into frames with a three-state machine: it waits for the start byte, reads the
 * length, then collects that many payload bytes, and reports each completed frame once.
 */
#include "sim/host_frame_parser.h"

namespace qv2::sim {

bool HostFrameParser::feed(uint8_t byte) {
    switch (state_) {
        case State::HuntStart:
            if (byte == kStartByte) state_ = State::ReadLength;
            return false;
        case State::ReadLength:
            expected_ = byte;
            received_ = 0;
            // A zero length completes an empty frame at once.
            if (expected_ == 0) {
                state_ = State::HuntStart;
                return true;
            }
            state_ = State::ReadPayload;
            return false;
        case State::ReadPayload:
            payload_[received_++] = byte;
            if (received_ < expected_) return false;
            state_ = State::HuntStart;
            return true;
    }
    return false;
}

void HostFrameParser::reset() {
    state_ = State::HuntStart;
    expected_ = 0;
    received_ = 0;
}

}  // namespace qv2::sim
