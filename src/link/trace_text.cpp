#include "link/trace_text.h"

namespace qv2 {

size_t formatTraceFrame(char* text, size_t capacity, TraceDirection direction, const uint8_t* frame,
                        size_t length) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (capacity < 4) return 0;
    size_t n = 0;
    text[n++] = direction == TraceDirection::HostToDevice ? 'T' : 'R';
    text[n++] = 'X';
    for (size_t i = 0; i < length; ++i) {
        // A byte goes in only if the two dots still fit after it when more bytes follow.
        const size_t needed = i + 1 == length ? 3 : 5;
        if (n + needed > capacity) {
            text[n++] = '.';
            text[n++] = '.';
            break;
        }
        text[n++] = ' ';
        text[n++] = kHex[frame[i] >> 4];
        text[n++] = kHex[frame[i] & 0x0F];
    }
    return n;
}

}  // namespace qv2
