// What the link thread does with one whole channel message, decided from the message and the
// connection state alone. CommControl carries the decision out; the fuzz harness replays the
// same decision against the protocol without threads or ports.
//
//   class 1  heartbeat      HandleTick while a port is open, else DropTick (both are counted)
//   class 3  serial data    ParseSerialData once the open port's reader has started, else Drop
//   class 2  notice         of the open port's reader (its generation): ReaderStarted,
//                           CloseGonePort for "device gone"; any other notice: Drop
//   class 0  command        L = 0 or code outside 2..16: Drop; connect of 6 payload bytes:
//                           Connect; disconnect: Disconnect; otherwise HandleCommand once
//                           the link is up, RefuseCommand ("Not connected yet") before
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/channel_messages.h"

namespace qv2 {

enum class ChannelAction : uint8_t {
    Drop,
    DropTick,
    HandleTick,
    ParseSerialData,
    ReaderStarted,
    CloseGonePort,
    Connect,
    Disconnect,
    HandleCommand,
    RefuseCommand,
};

struct LinkConnectionState {
    bool portOpen = false;
    bool linkUp = false;
    uint8_t portGeneration = 0;  // of the open port's reader; tells its notices from older ones
    bool readerStarted = false;  // that reader's start notice has come: its bytes count
};

// `message` holds `size` bytes: the header and its payload (a filler byte is not included).
inline ChannelAction channelAction(const uint8_t* message, size_t size, const LinkConnectionState& link) {
    if (size == 0) return ChannelAction::Drop;
    const size_t length = size - 1;
    const uint8_t* payload = message + 1;
    switch (messageClass(message[0])) {
        case MessageClass::HeartBeat:
            return link.portOpen ? ChannelAction::HandleTick : ChannelAction::DropTick;
        case MessageClass::SerialData:
            return link.portOpen && link.readerStarted && length > 0 ? ChannelAction::ParseSerialData
                                                                     : ChannelAction::Drop;
        case MessageClass::Notice:
            if (length < 2 || !link.portOpen || payload[1] != link.portGeneration) return ChannelAction::Drop;
            if (payload[0] == kNoticeReaderStarted) return ChannelAction::ReaderStarted;
            if (payload[0] == kNoticeSerialDeviceGone) return ChannelAction::CloseGonePort;
            return ChannelAction::Drop;
        case MessageClass::Command:
            break;
    }
    if (length == 0) return ChannelAction::Drop;
    const uint8_t code = payload[0];
    if (code < kFirstCommandCode || code > kLastCommandCode) return ChannelAction::Drop;
    if (code == uint8_t(CommandCode::Connect) && length == 6) return ChannelAction::Connect;
    if (code == uint8_t(CommandCode::Disconnect)) return ChannelAction::Disconnect;
    return link.linkUp ? ChannelAction::HandleCommand : ChannelAction::RefuseCommand;
}

}  // namespace qv2
