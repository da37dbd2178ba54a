/*
 * Converts between text fields and unsigned numbers. Parsing is strict: it accepts trimmed decimal
 * digits under a caller's upper bound. Display text covers decimal, degrees-minutes-seconds and
 * powers of two.
 */
#include "ui/input_text.h"

#include <charconv>
#include <limits>

#include "text/number_text.h"

namespace qv2::ui {

namespace {
constexpr size_t kNumberTextSize = 24;  // the 20 digits of a 64-bit number
constexpr size_t kDmsBufferSize = 128;
constexpr uint32_t kLargestShiftableBits = 63;
}  // namespace

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<uint64_t> parseUnsignedDecimal(std::string_view text, uint64_t maximum) {
    const std::string_view digits = trimmed(text);
    if (digits.empty()) return std::nullopt;
    // Rejecting every non-digit here catches signs and inner blanks. from_chars then catches
    // numbers past 64 bits, such as twenty nines, as out of range.
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    uint64_t value = 0;
    const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The bound is checked after parsing, so with a maximum of 255 the text "256" gives nothing.
    if (problem != std::errc{} || end != digits.data() + digits.size() || value > maximum)
        return std::nullopt;
    return value;
}

std::string decimalText(uint64_t value) {
    char buffer[kNumberTextSize];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Unsigned arcseconds past the largest signed 32-bit number are shown at that number
// rather than wrapping to a negative angle.
std::string dmsText(uint32_t arcseconds) {
    constexpr uint32_t kLargest = std::numeric_limits<int32_t>::max();
    const int32_t seconds = static_cast<int32_t>(arcseconds > kLargest ? kLargest : arcseconds);
    char buffer[kDmsBufferSize];
    const uint32_t end = formatDms(buffer, sizeof buffer, 0, seconds, ':', ':');
    return std::string(buffer, end);
}

std::string powerOfTwoText(uint32_t bits) {
    // Shifting by 64 or more would be undefined, so bits 64 gives "2^64". Bits 63 still gives
    // 9223372036854775808.
    if (bits > kLargestShiftableBits) return "2^" + decimalText(bits);
    return decimalText(uint64_t{1} << bits);
}

}  // namespace qv2::ui
