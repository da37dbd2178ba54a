// The link's protocol state: which reply it is waiting for. A device frame is taken as the
// reply to the request that the current state names; replies are not matched by content.
#pragma once

#include <cstdint>

namespace qv2 {

enum class ProtocolState : int32_t {
    Offline = 0,               // no connection attempt yet
    Idle = 2,                  // no request outstanding
    Pause = 3,                 // pauseTicksLeft ticks, then stateAfterPause
    AwaitIdentity = 4,         // reply to 1
    AwaitHandshakeByte = 5,    // reply to 3
    AwaitHandshakeWord = 6,    // reply to 2
    AwaitAxisInfo = 7,         // reply to 20
    AwaitDriveParameters = 8,  // reply to 21
    AwaitEncoderFormat = 9,    // reply to 23
    AwaitCalibration = 10,     // reply to 123
    AwaitEncoderCounts = 11,   // reply to 122, 125 or 126
    AwaitSilentCounts = 12,    // replies are dropped
    AwaitMoveAccepted = 14,    // reply to 37
    PollMotion = 15,           // reached only through Pause
    AwaitMotionStatus = 16,    // reply to 30
    AwaitAxisPositions = 18,   // reply to 31
    AwaitCalibrationWritten = 19,  // reply to 124
    AwaitSettingsStored = 20,      // reply to 13
};

// The mount's pier side, as positioning keeps it.
enum class PierSide : int32_t {
    FlipToWest = 4,  // a flip is under way; it ends on the west side
    FlipToEast = 5,  // ... on the east side
    WestSide = 6,    // "West side: Scope looks to east."
    EastSide = 7,    // "East side: Scope looks to west."
};

// What the link does after a frame or a tick.
enum class LinkOutcome { NoAction, LinkUp, DropLink };

enum class MoveKind { TwoPassGoto, FlipInPlace };

}  // namespace qv2
