// One axis' part of the encoder data format, the candidates the format assistant tries, and
// their texts. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace qv2::workbench {

enum class SearchAxis : uint8_t { Ra = 0, Dec = 1 };

struct AxisFormat {
    uint8_t flags = 0;  // kInvertData, kGrayFormat; other bits are kept as the controller had them
    uint8_t bitsPerRev = 0;
    uint8_t revBits = 0;
    uint8_t leadingBits = 0;
    bool operator==(const AxisFormat&) const = default;
};

// Bit counts as the operator writes them: bitsPerRev/revBits/leadingBits, e.g. "24/12/0".
struct BitCounts {
    uint8_t bitsPerRev = 0;
    uint8_t revBits = 0;
    uint8_t leadingBits = 0;
    bool operator==(const BitCounts&) const = default;
};

// Counts are 32 bits wide, so wider revolutions cannot be told apart.
inline constexpr int kMaxBitsPerRev = 32;
inline constexpr int kMaxRevBits = 32;
inline constexpr int kMaxLeadingBits = 32;

AxisFormat axisPart(const EncoderFormat& format, SearchAxis axis);
EncoderFormat withAxisPart(EncoderFormat format, SearchAxis axis, const AxisFormat& part);
bool sameFormat(const EncoderFormat& a, const EncoderFormat& b);

// "24/12/0,17/0/0": a comma-separated list; spaces around entries are allowed, an empty text
// gives an empty list. On a mistake nothing is returned and `error` says what is wrong.
std::optional<std::vector<BitCounts>> parseBitCounts(std::string_view text, std::string& error);

// Gray on/off x invert on/off for the current bit counts, then for each extra set not yet
// listed. The current format's other flag bits are kept in every candidate.
std::vector<AxisFormat> candidateFormats(const AxisFormat& current, const std::vector<BitCounts>& extra);

// "Gray, inverted", "Gray", "inverted" or "binary".
std::string codingText(uint8_t flags);
// "24/12/0": bitsPerRev/revBits/leadingBits.
std::string bitCountsText(const AxisFormat& format);
const char* axisName(SearchAxis axis);

}  // namespace qv2::workbench
