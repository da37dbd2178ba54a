#include "text/number_text.h"

namespace qv2 {

namespace {

constexpr uint64_t kTenthArcsecPerRevolution = 12960000;
constexpr uint32_t kSecondsPerDegree = 3600;
constexpr uint32_t kSecondsPerMinute = 60;
constexpr uint32_t kHexDigitCount = 8;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Characters other than the terminator go below this index. A zero-sized buffer has no room
// at all; without the guard size - 1 would wrap and lift every limit.
constexpr uint32_t characterLimit(uint32_t size) {
    return size == 0 ? 0 : size - 1;
}

constexpr char digit(uint32_t value) {
    return static_cast<char>('0' + value);
}

// Tens and units of v (below 100) from start on; shared by both digit writers.
uint32_t writeTensAndUnits(char* buf, uint32_t size, uint32_t start, uint32_t v) {
    const uint32_t limit = characterLimit(size);
    if (start >= limit) return start;
    buf[start] = digit(v / 10);
    if (start + 1 >= limit) return start + 1;
    buf[start + 1] = digit(v % 10);
    if (start + 2 < limit) buf[start + 2] = '\0';
    return start + 2;
}

}  // namespace

uint32_t copyText(char* dst, uint32_t start, uint32_t size, const char* src) {
    if (start >= size) return start;  // not even room for the terminator
    const uint32_t limit = characterLimit(size);
    uint32_t i = start;
    while (i < limit && src[i - start] != '\0') {
        dst[i] = src[i - start];
        ++i;
    }
    dst[i] = '\0';
    return i;
}

uint32_t appendHexReversed(char* buf, uint32_t start, uint32_t size, uint32_t value) {
    if (start >= size) return start;
    const uint32_t limit = characterLimit(size);
    uint32_t i = start;
    for (uint32_t written = 0; i < limit && written < kHexDigitCount; ++written) {
        buf[i++] = kHexDigits[value & 0xF];
        value >>= 4;
    }
    buf[i] = '\0';
    return i;
}

uint32_t writeTwoDigits(char* buf, uint32_t size, uint32_t start, uint32_t value) {
    return writeTensAndUnits(buf, size, start, value > 99 ? 99 : value);
}

uint32_t writeThreeDigits(char* buf, uint32_t size, uint32_t start, uint32_t value) {
    const uint32_t v = value > 999 ? 999 : value;
    const uint32_t hundreds = v / 100;
    if (hundreds != 0) {
        if (start >= characterLimit(size)) return start;
        buf[start++] = digit(hundreds);
    }
    return writeTensAndUnits(buf, size, start, v % 100);
}

uint32_t formatDms(char* buf, uint32_t size, uint32_t start, int32_t seconds, char separator1,
                   char separator2) {
    // The sign goes in without a size test and the NUL after it, so both must fit.
    if (size < 2 || start > size - 2) {
        if (start < size) buf[start] = '\0';
        return start;
    }
    buf[start] = seconds < 0 ? '-' : '+';
    // Unsigned negation: the magnitude of the smallest 32-bit value has no signed form.
    const uint32_t magnitude =
        seconds < 0 ? 0u - static_cast<uint32_t>(seconds) : static_cast<uint32_t>(seconds);

    const uint32_t limit = characterLimit(size);
    uint32_t i = writeThreeDigits(buf, size, start + 1, magnitude / kSecondsPerDegree);
    if (i < limit) buf[i++] = separator1;
    const uint32_t remainder = magnitude % kSecondsPerDegree;
    i = writeTwoDigits(buf, size, i, remainder / kSecondsPerMinute);
    if (i < limit) buf[i++] = separator2;
    i = writeTwoDigits(buf, size, i, remainder % kSecondsPerMinute);
    buf[i] = '\0';
    return i;
}

uint32_t countsToTenthArcsec(uint64_t count, uint64_t countsPerRev) {
    if (countsPerRev == 0) return 0;
    return static_cast<uint32_t>(count * kTenthArcsecPerRevolution / countsPerRev);
}

}  // namespace qv2
