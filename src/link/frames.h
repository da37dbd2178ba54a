// Frames on the serial line.
//
// Host frame (tool -> controller)         Device frame (controller -> tool)
//   0      0xAA start                       0      0x55 start
//   1      n, payload length                1      L, payload length 0..255
//   2..    payload; byte 0 = command        2..    payload (L bytes)
//
// No checksum, no terminator; multi-byte values little-endian, signed two's complement.
// Payload shapes the tool sends: 1, 2, 3, 5, 10 bytes as given; 7 = command, a, b, one
// 32-bit value (buildValueFrame); 11 = command, a, b, two 32-bit values (buildTwoValueFrame).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv2 {

inline constexpr uint8_t kHostFrameStart = 0xAA;
inline constexpr uint8_t kDeviceFrameStart = 0x55;
inline constexpr size_t kMaxHostFrame = 13;
inline constexpr size_t kMaxDeviceFrame = 257;

// Each builder writes the whole frame into `out` (at least kMaxHostFrame bytes) and returns
// its length.
size_t buildFrame(uint8_t* out, const uint8_t* payload, size_t n);
size_t buildValueFrame(uint8_t* out, int32_t command, int32_t a, int32_t b, int32_t value);
size_t buildTwoValueFrame(uint8_t* out, int32_t command, int32_t a, int32_t b, int32_t value1, int32_t value2);

// Cuts received bytes into device frames. A frame is handed over as soon as its last byte
// arrives, before the next byte is looked at, so the outcome of one frame is applied before
// the next one is parsed. A 0x55 inside a payload is payload; there is no time-out between
// the bytes of one frame (reset() drops a half-received one).
class DeviceFrameParser {
public:
    class Handler {
    public:
        // `frame` starts at the start byte and holds exactly L + 2 valid bytes.
        virtual void onDeviceFrame(const uint8_t* frame, uint8_t payloadLength) = 0;

    protected:
        ~Handler() = default;
    };

    void parse(const uint8_t* bytes, size_t count, Handler& handler);
    void reset() { state_ = State::HuntStart; }

private:
    enum class State : uint8_t { HuntStart, ReadLength, ReadPayload };

    State state_ = State::HuntStart;
    uint8_t expected_ = 0;
    size_t fill_ = 0;
    uint8_t frame_[kMaxDeviceFrame] = {};
};

}  // namespace qv2
