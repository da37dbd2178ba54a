// Status-line codes and their texts. The link reports every outcome as one of these.
#pragma once

#include <cstdint>

namespace qv2 {

enum class StatusCode : int32_t {
    NotConnected = 0,
    OpeningPort = 1,
    Connecting = 2,
    ConnectionEstablished = 3,
    ConnectionClosed = 4,
    TestingWithoutPort = 5,
    ErrorCannotOpenPort = 6,
    ErrorCannotConnect = 7,
    ErrorUnknownDevice = 8,
    ErrorNotSupportedDevice = 9,
    ErrorCommunication = 10,
    ErrorAlreadyConnected = 11,
    ErrorNotConnectedYet = 12,
    Ready = 13,
    ManualMovement = 14,
    Positioning = 15,
    CalibrationUpdated = 16,
    ParametersStored = 17,
};

inline constexpr int32_t kStatusCodeCount = 18;

// The code as the listener interfaces carry it.
constexpr int32_t code(StatusCode c) { return static_cast<int32_t>(c); }

// The exact status-line text of a code, or nullptr for a code outside 0..17.
const char* statusText(int32_t code);

}  // namespace qv2
