// What the link asks the controller, and what it relies on in return.
//
// The controller takes one request at a time and answers a request that has a reply with one
// device frame, in the order of the requests. A reply is not matched to its request by
// content: the protocol state the link enters when it sends a request (the last column) is all
// that says what the next device frame is. Replies are read at fixed payload offsets, given as
// tables at the top of the file that reads each (handshake.cpp, commands.cpp, positioning.cpp);
// "at least n" is how much of a reply those offsets need.
//
//   command  request payload                    reply relied on           awaited in
//   1        [1]                                exactly 5, byte 0 = 1     AwaitIdentity
//   3        [3]                                any (byte 1 when there)   AwaitHandshakeByte
//   2        [2]                                at least 5                AwaitHandshakeWord
//   20       [20]                               at least 28               AwaitAxisInfo
//   21       [21]                               at least 58               AwaitDriveParameters
//   23       [23]                               at least 9                AwaitEncoderFormat
//   123      [123]                              at least 10               AwaitCalibration
//   13       [13, 1]                            any                       AwaitSettingsStored
//   24       [24, 1, 8 format bytes]            none                      (Idle)
//   33       [33, 0, axis mask]                 none                      (unchanged)
//   35       [35, 0, axis mask, speed]          none                      (unchanged)
//   36       [36, 0, on]                        none                      (unchanged)
//   50       [50, 0, 0xC0, flags, companion]    none                      (Idle)
//   122      [122, 1]                           at least 9                AwaitEncoderCounts
//   125/126  [125, 1] / [126, 1]                any                       AwaitEncoderCounts
//   124      [124, 1, flags, two offsets]       any                       AwaitCalibrationWritten
//   30       [30, 1]                            at least 4                AwaitMotionStatus
//   31       [31, 1, 0xC0]                      at least 12               AwaitAxisPositions
//   32       [32, 1, 0xC0, two positions]       none                      (unchanged)
//   37       [37, 1, 0xC0, two targets]         any                       AwaitMoveAccepted
//
// Time relied on: the replies to 1, 3, 2, 20, 21 and 23 within forty heartbeat ticks of the
// first request; the reply to 123 within forty ticks of its own request; the others have no
// limit. Axis masks: 0x80 RA, 0x40 Dec, 0xC0 both; multi-byte values little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/protocol_state.h"

namespace qv2 {

namespace request {
inline constexpr uint8_t kIdentify = 1;
inline constexpr uint8_t kHandshakeWord = 2;
inline constexpr uint8_t kHandshakeByte = 3;
inline constexpr uint8_t kStoreSettings = 13;
inline constexpr uint8_t kAxisInfo = 20;
inline constexpr uint8_t kDriveParameters = 21;
inline constexpr uint8_t kEncoderFormat = 23;
inline constexpr uint8_t kWriteEncoderFormat = 24;
inline constexpr uint8_t kMotionStatus = 30;
inline constexpr uint8_t kAxisPositions = 31;
inline constexpr uint8_t kSetAxisPositions = 32;
inline constexpr uint8_t kStop = 33;
inline constexpr uint8_t kManualMove = 35;
inline constexpr uint8_t kTracking = 36;
inline constexpr uint8_t kGoto = 37;
inline constexpr uint8_t kMotorReverse = 50;
inline constexpr uint8_t kReadEncoders = 122;
inline constexpr uint8_t kEncoderCalibration = 123;
inline constexpr uint8_t kWriteEncoderCalibration = 124;
inline constexpr uint8_t kReadEncodersMode1 = 125;
inline constexpr uint8_t kReadEncodersMode2 = 126;
}  // namespace request

inline constexpr uint8_t kRaAxisMask = 0x80;
inline constexpr uint8_t kDecAxisMask = 0x40;
inline constexpr uint8_t kBothAxesMask = 0xC0;

enum class ReplyRule : uint8_t { None, Any, AtLeast, Exactly };

struct RequestContract {
    uint8_t command;
    uint8_t requestLength;  // payload bytes of the request, the command included
    ReplyRule reply;
    uint8_t replyLength;      // payload bytes, for AtLeast and Exactly
    ProtocolState awaitedIn;  // Idle for requests without a reply
};

inline constexpr RequestContract kControllerContract[] = {
    {request::kIdentify, 1, ReplyRule::Exactly, 5, ProtocolState::AwaitIdentity},
    {request::kHandshakeByte, 1, ReplyRule::Any, 0, ProtocolState::AwaitHandshakeByte},
    {request::kHandshakeWord, 1, ReplyRule::AtLeast, 5, ProtocolState::AwaitHandshakeWord},
    {request::kAxisInfo, 1, ReplyRule::AtLeast, 28, ProtocolState::AwaitAxisInfo},
    {request::kDriveParameters, 1, ReplyRule::AtLeast, 58, ProtocolState::AwaitDriveParameters},
    {request::kEncoderFormat, 1, ReplyRule::AtLeast, 9, ProtocolState::AwaitEncoderFormat},
    {request::kEncoderCalibration, 1, ReplyRule::AtLeast, 10, ProtocolState::AwaitCalibration},
    {request::kStoreSettings, 2, ReplyRule::Any, 0, ProtocolState::AwaitSettingsStored},
    {request::kWriteEncoderFormat, 10, ReplyRule::None, 0, ProtocolState::Idle},
    {request::kStop, 3, ReplyRule::None, 0, ProtocolState::Idle},
    {request::kManualMove, 7, ReplyRule::None, 0, ProtocolState::Idle},
    {request::kTracking, 3, ReplyRule::None, 0, ProtocolState::Idle},
    {request::kMotorReverse, 5, ReplyRule::None, 0, ProtocolState::Idle},
    {request::kReadEncoders, 2, ReplyRule::AtLeast, 9, ProtocolState::AwaitEncoderCounts},
    {request::kReadEncodersMode1, 2, ReplyRule::Any, 0, ProtocolState::AwaitEncoderCounts},
    {request::kReadEncodersMode2, 2, ReplyRule::Any, 0, ProtocolState::AwaitEncoderCounts},
    {request::kWriteEncoderCalibration, 11, ReplyRule::Any, 0, ProtocolState::AwaitCalibrationWritten},
    {request::kMotionStatus, 2, ReplyRule::AtLeast, 4, ProtocolState::AwaitMotionStatus},
    {request::kAxisPositions, 3, ReplyRule::AtLeast, 12, ProtocolState::AwaitAxisPositions},
    {request::kSetAxisPositions, 11, ReplyRule::None, 0, ProtocolState::Idle},
    {request::kGoto, 11, ReplyRule::Any, 0, ProtocolState::AwaitMoveAccepted},
};

inline constexpr size_t kContractRows = sizeof kControllerContract / sizeof kControllerContract[0];

// The index of `command`'s row, or kContractRows for a command the link never sends.
constexpr size_t contractRowOf(uint8_t command) {
    size_t row = 0;
    while (row < kContractRows && kControllerContract[row].command != command) ++row;
    return row;
}

// The row of `command`, or null for a command the link never sends.
constexpr const RequestContract* findContract(uint8_t command) {
    const size_t row = contractRowOf(command);
    return row < kContractRows ? &kControllerContract[row] : nullptr;
}

// The row of `command`, at compile time: a request without a row does not compile.
consteval const RequestContract& contractOf(uint8_t command) {
    const size_t row = contractRowOf(command);
    if (row == kContractRows) throw "a request the controller contract does not list";
    return kControllerContract[row];
}

// How many payload bytes the reply to `command` must have for its reading (0: any frame).
consteval size_t replyLengthOf(uint8_t command) {
    return contractOf(command).replyLength;
}

}  // namespace qv2
