// --trace: every frame on the serial line, one line each on standard error,
//
//     1234 ms TX AA 02 7A 01
//     1262 ms RX 55 09 7A 00 00 40 00 00 00 30 00
//
// milliseconds since the link was built, TX for host frames, RX for device frames. Called on
// the link thread: the line is built in a stack buffer and written with one fwrite, so it
// neither allocates nor interleaves with the main thread's lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "link/protocol_trace.h"
#include "link/trace_text.h"

namespace qv2::cli {

class FrameTracePrinter final : public iProtocolTraceSink {
public:
    explicit FrameTracePrinter(std::FILE* out) : out_(out) {}

    void onTraceFrame(TraceDirection direction, uint64_t milliseconds, const uint8_t* frame,
                      size_t length) override;

    // Room for the widest time, " ms ", the longest frame's text and the newline.
    static constexpr size_t kLineSize = 20 + 4 + kTraceFrameTextSize + 1;

    // The line as printed, '\n' included, into `line`; returns its length. A frame longer
    // than any the protocol has ends in "..".
    static size_t formatLine(char (&line)[kLineSize], TraceDirection direction, uint64_t milliseconds,
                             const uint8_t* frame, size_t length);

private:
    std::FILE* out_;
};

}  // namespace qv2::cli
