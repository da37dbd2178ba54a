/*
 * Encodes each iQV2Control operation as one channel message and passes it whole to postToChannel.
 * A CommandMessage puts the command code in byte 1 and leaves byte 0 for the header. It then
 * appends arguments as single bytes or as little-endian 16- and 32-bit words. The header is filled
 * in only when the message is posted, from the class and the count of bytes after it.
 */
#include "link/channel_commands.h"

#include <initializer_list>

#include "link/channel_messages.h"

namespace qv2 {

namespace {
// Builds a command message in a local buffer: header, code, arguments.
class CommandMessage {
public:
    explicit CommandMessage(CommandCode code) { bytes_[1] = static_cast<uint8_t>(code); }
    // Keeps the low 8 bits: 300 is sent as 44.
    CommandMessage& byte(int32_t v) {
        bytes_[size_++] = static_cast<uint8_t>(v);
        return *this;
    }
    CommandMessage& word16(int32_t v) {
        putLe16(bytes_ + size_, static_cast<uint32_t>(v));
        size_ += 2;
        return *this;
    }
    CommandMessage& word32(uint32_t v) {
        putLe32(bytes_ + size_, v);
        size_ += 4;
        return *this;
    }
    void postTo(ChannelCommands& channel) {
        // The length in the header counts the code and the arguments but not the header itself.
        // For startMove, size_ is 4 (header, code, two bytes), and the header carries 3.
        bytes_[0] = messageHeader(MessageClass::Command, size_ - 1);
        channel.postToChannel(bytes_, size_);
    }

private:
    // The longest message, writeEncoderCalibration, takes 1 + 1 + 1 + 4 + 4 = 11 bytes of these
    // 12.
    uint8_t bytes_[12] = {};
    // Starts at 2 because byte 0 (header) and byte 1 (code) are already taken.
    size_t size_ = 2;
};

// Reinterprets the bits, so -1 is sent as 0xFFFFFFFF.
uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }
}  // namespace

void ChannelCommands::onHeartBeat() {
    // Built once at compile time with a zero payload byte, outside CommandMessage, since a
    // heartbeat has no command code.
    static constexpr uint8_t kTick[2] = {messageHeader(MessageClass::HeartBeat, 0), 0x00};
    postToChannel(kTick, sizeof kTick);
}

void ChannelCommands::connect(int32_t portNumber, int32_t baudRate) {
    // Six bytes follow the header: code, the port's low byte and the 4-byte baud. Only a message
    // of exactly that length is treated as Connect by channelAction.
    CommandMessage(CommandCode::Connect).byte(portNumber).word32(u32(baudRate)).postTo(*this);
}

void ChannelCommands::disconnect() { CommandMessage(CommandCode::Disconnect).postTo(*this); }

void ChannelCommands::storeSettings() { CommandMessage(CommandCode::StoreSettings).postTo(*this); }

void ChannelCommands::startMove(int32_t direction, int32_t speedIndex) {
    CommandMessage(CommandCode::StartMove).byte(direction).byte(speedIndex).postTo(*this);
}

void ChannelCommands::stopMove(int32_t direction) {
    CommandMessage(CommandCode::StopMove).byte(direction).postTo(*this);
}

void ChannelCommands::setTracking(int32_t on) { CommandMessage(CommandCode::SetTracking).byte(on).postTo(*this); }

void ChannelCommands::setPierSide(int32_t mode) {
    CommandMessage(CommandCode::SetPierSide).byte(mode).postTo(*this);
}

void ChannelCommands::startPositioning(int32_t raArcsec, int32_t decArcsec) {
    CommandMessage(CommandCode::StartPositioning).word32(u32(raArcsec)).word32(u32(decArcsec)).postTo(*this);
}

void ChannelCommands::answerMeridianFlip(int32_t choice) {
    // The only 16-bit argument: the choice keeps its low 16 bits, low byte first.
    CommandMessage(CommandCode::AnswerMeridianFlip).word16(choice).postTo(*this);
}

void ChannelCommands::setMotorReverse(int32_t flags, int32_t companion) {
    CommandMessage(CommandCode::SetMotorReverse).byte(flags).byte(companion).postTo(*this);
}

void ChannelCommands::writeEncoderFormat(int32_t f0, int32_t f1, int32_t f2, int32_t f3, int32_t f4, int32_t f5,
                                         int32_t f6, int32_t f7) {
    CommandMessage m(CommandCode::WriteEncoderFormat);
    // The eight fields go out in f0..f7 order, each keeping its low 8 bits, making a message of 10
    // bytes.
    for (int32_t f : {f0, f1, f2, f3, f4, f5, f6, f7}) m.byte(f);
    m.postTo(*this);
}

void ChannelCommands::writeEncoderCalibration(int32_t reverseFlags, uint32_t raOffset, uint32_t decOffset) {
    // The offsets are already unsigned and go straight to word32; only the flags are cut to one
    // byte.
    CommandMessage(CommandCode::WriteEncoderCalibration).byte(reverseFlags).word32(raOffset).word32(decOffset).postTo(*this);
}

void ChannelCommands::readEncoders(int32_t mode) {
    CommandMessage(CommandCode::ReadEncoders).byte(mode).postTo(*this);
}

void ChannelCommands::readEncodersSilent(int32_t option) {
    CommandMessage(CommandCode::ReadEncodersSilent).byte(option).postTo(*this);
}

void ChannelCommands::sendValuePair(int32_t a, int32_t b) {
    CommandMessage(CommandCode::SendValuePair).word32(u32(a)).word32(u32(b)).postTo(*this);
}

void ChannelCommands::setMonitor(int32_t intervalMs, int32_t withAxisPositions) {
    CommandMessage(CommandCode::SetMonitor).word32(u32(intervalMs)).byte(withAxisPositions).postTo(*this);
}

void ChannelCommands::readSettings() { CommandMessage(CommandCode::ReadSettings).postTo(*this); }

}  // namespace qv2
