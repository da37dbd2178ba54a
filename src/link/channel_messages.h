// Messages of the link's command channel.
//
// Every message is one header byte and up to 31 payload bytes:
//
//   header bit 7      always 1: marks a header
//   header bits 6..5  class: 0 command, 1 heartbeat, 2 link-internal notice, 3 serial data
//   header bits 4..0  payload length L (0..31); a message with L = 0 is followed by one
//                     filler byte (0x00) that belongs to it
//
//   class 0  0x80+L  command code, then its arguments (little-endian)     window thread
//   class 1  0xA0 00 heartbeat tick                                       heartbeat thread
//   class 2  0xC0+L  link-internal notice: reader started, device gone     serial reader
//   class 3  0xE0+L  1..31 bytes as received from the controller, in order serial reader
//
// Command codes: 2 connect, 3 disconnect, 4 store settings, 5 start move, 6 stop move,
// 7 tracking, 8 motor reverse, 9 pier side, 10 encoder format, 11 read encoders,
// 12 read encoders silently, 13 value pair, 14 encoder calibration, 15 start positioning,
// 16 meridian-flip answer, 17 monitor, 18 read settings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv2 {

inline constexpr size_t kMaxChannelMessage = 32;
inline constexpr size_t kMaxSerialChunk = 31;

enum class MessageClass : uint8_t { Command = 0, HeartBeat = 1, Notice = 2, SerialData = 3 };

enum class CommandCode : uint8_t {
    Connect = 2,
    Disconnect = 3,
    StoreSettings = 4,
    StartMove = 5,
    StopMove = 6,
    SetTracking = 7,
    SetMotorReverse = 8,
    SetPierSide = 9,
    WriteEncoderFormat = 10,
    ReadEncoders = 11,
    ReadEncodersSilent = 12,
    SendValuePair = 13,
    WriteEncoderCalibration = 14,
    StartPositioning = 15,
    AnswerMeridianFlip = 16,
    SetMonitor = 17,
    ReadSettings = 18,
};

inline constexpr uint8_t kFirstCommandCode = 2;
inline constexpr uint8_t kLastCommandCode = 18;

// Notice codes (class 2), each followed by the generation of the reader that posts it.
inline constexpr uint8_t kNoticeSerialDeviceGone = 1;
inline constexpr uint8_t kNoticeReaderStarted = 2;

constexpr uint8_t messageHeader(MessageClass c, size_t payloadLength) {
    return static_cast<uint8_t>(0x80 | (static_cast<uint8_t>(c) << 5) | (payloadLength & 0x1F));
}
constexpr MessageClass messageClass(uint8_t header) {
    return static_cast<MessageClass>((header >> 5) & 0x03);
}
constexpr size_t payloadLength(uint8_t header) {
    return header & 0x1F;
}

// Little-endian field helpers shared by the message and frame builders.
inline void putLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t getLe16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t getLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Cuts channel bytes back into whole messages. Between messages, bytes without bit 7 are
// skipped; inside a message every byte is payload, bit 7 or not.
class MessageAssembler {
public:
    // Returns true when `b` completed a message; it is then in message()/size() until the
    // next call.
    bool assembleByte(uint8_t b) {
        if (!inMessage_) {
            if ((b & 0x80) == 0) return false;
            buffer_[0] = b;
            count_ = 1;
            expected_ = payloadLength(b) + 1;
            inMessage_ = true;
            return false;
        }
        buffer_[count_++] = b;
        if (count_ < expected_) return false;
        inMessage_ = false;
        return true;
    }

    const uint8_t* message() const { return buffer_; }
    // Header plus payload; a filler byte is not counted.
    size_t size() const { return 1 + payloadLength(buffer_[0]); }

private:
    bool inMessage_ = false;
    size_t count_ = 0;
    size_t expected_ = 0;
    uint8_t buffer_[kMaxChannelMessage] = {};
};

}  // namespace qv2
