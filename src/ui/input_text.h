// Numbers between the window's text fields and the controller's values.
//
// Reading is strict: an operator's typing error must never become a value that is sent to
// the controller. Only plain unsigned decimal digits count, blanks around them allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv2::ui {

// The value of `text` when it is an unsigned decimal number from 0 to `maximum`; nothing for
// an empty text, a sign, any other character, or a number out of range.
std::optional<uint64_t> parseUnsignedDecimal(std::string_view text, uint64_t maximum);

std::string decimalText(uint64_t value);

// Degrees, minutes and seconds of arc as the position fields show them: +12:34:56.
std::string dmsText(uint32_t arcseconds);

// 2 to the power `bits` as a decimal number; "2^n" past what 64 bits hold.
std::string powerOfTwoText(uint32_t bits);

// Blanks and tabs removed from both ends.
std::string_view trimmed(std::string_view text);

}  // namespace qv2::ui
