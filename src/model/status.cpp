/*
 * Gives the exact status-line text of each status code, looked up by the code's value.
 */
#include "model/status.h"

namespace qv2 {

namespace {
// Each entry sits at the index of its StatusCode value, so this order must match the enum.
constexpr const char* kStatusTexts[kStatusCodeCount] = {
    "Not connected",
    "Opening port, please wait...",
    "Connecting...",
    "Connection established.",
    "Connection closed",
    "Testing without using COM port.",
    "Error: Cannot open port.",
    "Error: Cannot connect to device.",
    "Error: Cannot connect: Unknown device",
    "Error: Not supported device",
    "Error: Communication error",
    "Error: Already connected",
    "Error: Not connected yet",
    "Ready",
    "Manual movement",
    "Positioning",
    "Encoder calibration parameters updated.",
    "Parameters stored...",
};
}  // namespace

const char* statusText(int32_t code) {
    // A negative code or one past the last (18 and above) gives nullptr instead of reading outside
    // the array.
    if (code < 0 || code >= kStatusCodeCount) return nullptr;
    return kStatusTexts[code];
}

}  // namespace qv2
