// Fuzz target: bytes as the link thread reads them from its command channel.
//
// The input is the channel's byte stream. It is cut into messages by MessageAssembler, each
// message is checked against a plain second reading of the message format, and then handled
// the way CommControl handles it (channelAction, then the link core of link_harness.h: the
// frame parser and the protocol state machine, with a checking port stand-in). Port number 1
// opens; any other port number fails to open, as an unknown port does.
//
// Invariants, beyond those of link_harness.h: the assembler agrees with the reference reading
// byte for byte; a dropped or refused message, a disconnect and a tick outside a pause write
// nothing to the port; no step reads outside its message (messages are handed over in heap
// blocks of exactly their size).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/link_harness.h"
#include "link/channel_dispatch.h"
#include "link/channel_messages.h"

namespace {

using qv2::fuzz::LinkHarness;

constexpr uint8_t kOpenablePort = 1;

// The message format read the simple way: a header has bit 7 set, L is its low five bits,
// L payload bytes follow, or one filler byte when L is 0.
class ReferenceAssembler {
public:
    bool feed(uint8_t b) {
        if (remaining_ == 0) {
            if ((b & 0x80) == 0) return false;
            message_[0] = b;
            size_ = 1;
            const size_t length = b & 0x1F;
            remaining_ = length == 0 ? 1 : length;
            filler_ = length == 0;
            return false;
        }
        if (!filler_) message_[size_++] = b;
        return --remaining_ == 0;
    }
    const uint8_t* message() const { return message_; }
    size_t size() const { return size_; }

private:
    uint8_t message_[32] = {};
    size_t size_ = 0;
    size_t remaining_ = 0;
    bool filler_ = false;
};

// The dispatch rules restated: what reaches the port or the protocol, and when.
void checkDecision(qv2::ChannelAction action, const uint8_t* message, size_t size, const LinkHarness& link,
                   bool readerStarted) {
    using qv2::ChannelAction;
    const uint8_t header = message[0];
    const size_t length = size - 1;
    const bool command = (header & 0x60) == 0x00;
    const uint8_t code = length > 0 ? message[1] : 0;
    switch (action) {
        case ChannelAction::HandleTick:
            FUZZ_CHECK(link.portOpen() && (header & 0x60) == 0x20);
            break;
        case ChannelAction::ParseSerialData:
            FUZZ_CHECK(link.portOpen() && readerStarted && (header & 0x60) == 0x60 && length > 0);
            break;
        case ChannelAction::ReaderStarted:
        case ChannelAction::CloseGonePort:
            FUZZ_CHECK(link.portOpen() && (header & 0x60) == 0x40);
            break;
        case ChannelAction::Connect:
            FUZZ_CHECK(command && code == 2 && length == 6);
            break;
        case ChannelAction::Disconnect:
            FUZZ_CHECK(command && code == 3);
            break;
        case ChannelAction::HandleCommand:
        case ChannelAction::RefuseCommand:
            FUZZ_CHECK(command && code >= qv2::kFirstCommandCode && code <= qv2::kLastCommandCode && code != 3 &&
                       !(code == 2 && length == 6));
            FUZZ_CHECK((action == ChannelAction::HandleCommand) == link.linkUp());
            break;
        case ChannelAction::Drop:
        case ChannelAction::DropTick:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LinkHarness link;
    qv2::MessageAssembler assembler;
    ReferenceAssembler reference;
    uint8_t generation = 0;
    bool readerStarted = false;

    for (size_t i = 0; i < size; ++i) {
        const bool complete = assembler.assembleByte(data[i]);
        FUZZ_CHECK(complete == reference.feed(data[i]));
        if (!complete) continue;

        const size_t messageSize = assembler.size();
        FUZZ_CHECK(messageSize == reference.size());
        FUZZ_CHECK(messageSize >= 1 && messageSize <= qv2::kMaxChannelMessage);
        FUZZ_CHECK(std::memcmp(assembler.message(), reference.message(), messageSize) == 0);

        const std::unique_ptr<uint8_t[]> message(new uint8_t[messageSize]);
        std::memcpy(message.get(), assembler.message(), messageSize);
        const uint8_t* payload = message.get() + 1;

        using qv2::ChannelAction;
        const ChannelAction action = qv2::channelAction(
            message.get(), messageSize, {link.portOpen(), link.linkUp(), generation, readerStarted});
        checkDecision(action, message.get(), messageSize, link, readerStarted);
        switch (action) {
            case ChannelAction::Drop:
            case ChannelAction::DropTick:
            case ChannelAction::RefuseCommand:
                break;
            case ChannelAction::HandleTick:
                link.tick();
                break;
            case ChannelAction::ParseSerialData:
                link.serialData(payload, messageSize - 1);
                break;
            case ChannelAction::ReaderStarted:
                readerStarted = true;
                break;
            case ChannelAction::CloseGonePort:
            case ChannelAction::Disconnect:
                link.closePort();
                readerStarted = false;
                break;
            case ChannelAction::Connect:
                if (!link.portOpen() && payload[1] == kOpenablePort) {
                    ++generation;
                    readerStarted = false;
                    link.openAndBeginHandshake();
                }
                break;
            case ChannelAction::HandleCommand:
                FUZZ_CHECK(link.linkUp());
                link.command(message.get(), messageSize);
                break;
        }
    }
    return 0;
}
