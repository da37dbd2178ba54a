/*
 * Builds host frames and cuts received bytes into device frames. The builders write a start byte,
 * a length byte and the payload into the caller's buffer. The parser keeps its state between
 * calls, so a frame may arrive in pieces, and it passes each complete frame to the handler.
 */
#include "link/frames.h"

#include <cstring>

#include "link/channel_messages.h"

namespace qv2 {

size_t buildFrame(uint8_t* out, const uint8_t* payload, size_t n) {
    out[0] = kHostFrameStart;
    out[1] = static_cast<uint8_t>(n);
    std::memcpy(out + 2, payload, n);
    // The length byte keeps only the low 8 bits of n. The largest payload built here is 11 bytes,
    // which gives a 13-byte frame, exactly kMaxHostFrame.
    return n + 2;
}

size_t buildValueFrame(uint8_t* out, int32_t command, int32_t a, int32_t b, int32_t value) {
    // Command, a and b keep only their low byte. The value then takes offsets 3 to 6,
    // little-endian.
    uint8_t payload[7] = {static_cast<uint8_t>(command), static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
    putLe32(payload + 3, static_cast<uint32_t>(value));
    return buildFrame(out, payload, sizeof payload);
}

size_t buildTwoValueFrame(uint8_t* out, int32_t command, int32_t a, int32_t b, int32_t value1, int32_t value2) {
    uint8_t payload[11] = {static_cast<uint8_t>(command), static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
    putLe32(payload + 3, static_cast<uint32_t>(value1));
    putLe32(payload + 7, static_cast<uint32_t>(value2));
    return buildFrame(out, payload, sizeof payload);
}

void DeviceFrameParser::parse(const uint8_t* bytes, size_t count, Handler& handler) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        switch (state_) {
            case State::HuntStart:
                if (b == kDeviceFrameStart) {
                    frame_[0] = b;
                    state_ = State::ReadLength;
                }
                break;
            case State::ReadLength:
                frame_[1] = b;
                expected_ = b;
                fill_ = 2;
                // An empty frame (L = 0) goes to the handler at once, with no payload state.
                if (b == 0) {
                    state_ = State::HuntStart;
                    handler.onDeviceFrame(frame_, 0);
                } else {
                    state_ = State::ReadPayload;
                }
                break;
            case State::ReadPayload:
                frame_[fill_++] = b;
                // Example: for L = 3, fill_ starts at 2 and the frame is complete at 5. Since L is
                // at most 255, fill_ never passes 257 (kMaxDeviceFrame).
                if (fill_ == size_t(expected_) + 2) {
                    // The state is reset before the handler runs, so the next byte starts the hunt
                    // for a new start byte.
                    state_ = State::HuntStart;
                    handler.onDeviceFrame(frame_, expected_);
                }
                break;
        }
    }
}

}  // namespace qv2
