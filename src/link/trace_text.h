// One traced frame as text: "TX AA 02 7A 01" for a host frame, "RX 55 ..." for a device
// frame, each byte as two upper-case hex digits after a space. The CLI's --trace lines and
// the desktop tool's log both show frames this way. Builds into the caller's buffer, so
// that the link thread may call it without allocating.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/frames.h"
#include "link/protocol_trace.h"

namespace qv2 {

// Room for the longest frame: "TX", then " HH" for each of its bytes.
inline constexpr size_t kTraceFrameTextSize = 2 + 3 * kMaxDeviceFrame;

// Writes the text (no terminating zero, no newline) into `text` and returns its length. A
// frame longer than any the protocol has is cut and ends in "..".
size_t formatTraceFrame(char* text, size_t capacity, TraceDirection direction, const uint8_t* frame,
                        size_t length);

}  // namespace qv2
