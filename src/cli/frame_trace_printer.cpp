/*
 * Builds each trace line by hand into a fixed stack buffer (right-aligned time, " ms ", the
 * frame's text, newline) and writes it with a single fwrite.
 */
#include "cli/frame_trace_printer.h"

namespace qv2::cli {

namespace {
constexpr size_t kTimeWidth = 8;
}  // namespace

size_t FrameTracePrinter::formatLine(char (&line)[kLineSize], TraceDirection direction, uint64_t milliseconds,
                                     const uint8_t* frame, size_t length) {
    size_t n = 0;
    char digits[20];
    size_t digitCount = 0;
    // Digits come out least significant first and are copied back reversed; do-while gives 0 one
    // digit. 1234 gets four spaces of padding, and a time longer than eight digits simply widens
    // the line.
    do {
        digits[digitCount++] = char('0' + milliseconds % 10);
        milliseconds /= 10;
    } while (milliseconds != 0);
    for (size_t pad = digitCount; pad < kTimeWidth; ++pad) line[n++] = ' ';
    while (digitCount > 0) line[n++] = digits[--digitCount];

    for (const char* c = " ms "; *c != '\0'; ++c) line[n++] = *c;
    // One byte is held back for the newline added next.
    n += formatTraceFrame(line + n, sizeof line - n - 1, direction, frame, length);
    line[n++] = '\n';
    return n;
}

void FrameTracePrinter::onTraceFrame(TraceDirection direction, uint64_t milliseconds, const uint8_t* frame,
                                     size_t length) {
    char line[kLineSize];
    const size_t n = formatLine(line, direction, milliseconds, frame, length);
    std::fwrite(line, 1, n, out_);
}

}  // namespace qv2::cli
