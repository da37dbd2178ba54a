// Fixed-format number and angle text, written into a buffer the caller owns.
//
// Every text routine takes the buffer with its size and a start index and returns the index at
// which the next routine continues, so that a text is built by chaining calls. A character is
// written at index i only while i < size - 1: the last byte is kept for the terminating NUL.
// Nothing allocates, nothing keeps state, and no runtime formatting function is used, so the
// routines may be called on any thread and from the link's fixed buffers alike.
#pragma once

#include <cstdint>

namespace qv2 {

// Copies the NUL-terminated src from start on, as far as it fits, and terminates it.
// Returns the index of the NUL.
uint32_t copyText(char* dst, uint32_t start, uint32_t size, const char* src);

// Appends the eight hexadecimal digits of value, least significant first (0x1A2B gives
// B2A10000), as far as they fit, and terminates the text. Returns the index of the NUL.
uint32_t appendHexReversed(char* buf, uint32_t start, uint32_t size, uint32_t value);

// Writes value, capped at 99, as two digits. The NUL follows only when it falls before the
// buffer's last byte. Returns the index after the last digit written.
uint32_t writeTwoDigits(char* buf, uint32_t size, uint32_t start, uint32_t value);

// Writes value, capped at 999, as three digits, or as two when the hundreds digit is 0
// (5 gives 05). The NUL follows as for writeTwoDigits. Returns the index after the last digit.
uint32_t writeThreeDigits(char* buf, uint32_t size, uint32_t start, uint32_t value);

// Writes seconds (of arc, or of time) as sign, whole degrees, minutes and seconds with the two
// separators between them: 45296 with ':' gives +12:34:56, and degrees of 1000 or more show as
// 999 (3603661 gives +999:01:01). The sign needs the byte after it for the NUL: from a start
// index past size - 2 only a NUL is written, where it fits. Returns the index of the NUL.
uint32_t formatDms(char* buf, uint32_t size, uint32_t start, int32_t seconds, char separator1,
                   char separator2);

// An encoder count in tenths of an arcsecond: count * 12960000 / countsPerRev in unsigned 64-bit
// arithmetic (the product wraps), low 32 bits of the quotient; 0 when countsPerRev is 0.
// Meaningful while count is below 331 * countsPerRev.
uint32_t countsToTenthArcsec(uint64_t count, uint64_t countsPerRev);

}  // namespace qv2
