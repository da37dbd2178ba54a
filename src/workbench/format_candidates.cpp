/*
 * Moves one axis' data format in and out of a full EncoderFormat, parses operator-written
 * bit-count lists, builds the candidate formats the search tries and renders their texts.
 * parseBitCounts splits the text on commas and hands each trimmed entry to parseEntry. parseEntry
 * splits on slashes and range-checks each field through parseField. candidateFormats puts the
 * current counts first, adds unseen extras and expands each set into four codings.
 */
#include "workbench/format_candidates.h"

#include <charconv>

namespace qv2::workbench {
namespace {

// The two flag bits the search varies; every other flag bit passes through unchanged.
constexpr uint8_t kCodingFlags = kInvertData | kGrayFormat;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Rejects empty text, trailing characters, values from_chars cannot hold and values outside [low,
// high]: "24x", "" and "-1" against a low of 0 all fail.
bool parseField(std::string_view text, int low, int high, uint8_t& out) {
    int value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc() || end != text.data() + text.size() || text.empty()) return false;
    if (value < low || value > high) return false;
    out = static_cast<uint8_t>(value);
    return true;
}

std::optional<BitCounts> parseEntry(std::string_view entry) {
    std::string_view fields[3];
    for (int i = 0; i < 3; ++i) {
        const size_t slash = entry.find('/');
        // Exactly three fields: the first two searches must find a slash and the third must not,
        // so "24/12" and "24/12/0/1" fail. Trace for "24/12/0": "24" leaves "12/0", "12" leaves
        // "0", and "0" has no slash.
        if ((slash == std::string_view::npos) != (i == 2)) return std::nullopt;
        fields[i] = entry.substr(0, slash);
        entry = slash == std::string_view::npos ? std::string_view() : entry.substr(slash + 1);
    }
    BitCounts counts;
    if (!parseField(fields[0], 1, kMaxBitsPerRev, counts.bitsPerRev) ||
        !parseField(fields[1], 0, kMaxRevBits, counts.revBits) ||
        !parseField(fields[2], 0, kMaxLeadingBits, counts.leadingBits))
        return std::nullopt;
    return counts;
}

}  // namespace

AxisFormat axisPart(const EncoderFormat& f, SearchAxis axis) {
    if (axis == SearchAxis::Ra) return {f.raFlags, f.raBitsPerRev, f.raRevBits, f.raLeadingBits};
    return {f.decFlags, f.decBitsPerRev, f.decRevBits, f.decLeadingBits};
}

// Takes `f` by value and returns the changed copy, so the other axis comes back as it was.
EncoderFormat withAxisPart(EncoderFormat f, SearchAxis axis, const AxisFormat& part) {
    if (axis == SearchAxis::Ra) {
        f.raFlags = part.flags;
        f.raBitsPerRev = part.bitsPerRev;
        f.raRevBits = part.revBits;
        f.raLeadingBits = part.leadingBits;
    } else {
        f.decFlags = part.flags;
        f.decBitsPerRev = part.bitsPerRev;
        f.decRevBits = part.revBits;
        f.decLeadingBits = part.leadingBits;
    }
    return f;
}

// Compares the two axes' flags and three bit counts, field by field, through axisPart.
bool sameFormat(const EncoderFormat& a, const EncoderFormat& b) {
    return axisPart(a, SearchAxis::Ra) == axisPart(b, SearchAxis::Ra) &&
           axisPart(a, SearchAxis::Dec) == axisPart(b, SearchAxis::Dec);
}

std::optional<std::vector<BitCounts>> parseBitCounts(std::string_view text, std::string& error) {
    std::vector<BitCounts> list;
    // Blank text gives an empty list with no error, but an empty entry between commas, as in
    // "24/12/0,,17/0/0", fails because "" has no slash.
    if (trimmed(text).empty()) return list;
    while (true) {
        const size_t comma = text.find(',');
        // With no comma left, substr(0, npos) takes the rest of the text as the last entry.
        const std::string_view entry = trimmed(text.substr(0, comma));
        const std::optional<BitCounts> counts = parseEntry(entry);
        if (!counts) {
            error = "\"" + std::string(entry) +
                    "\" is not bits per revolution/bits for revolutions/leading bits, e.g. 24/12/0 "
                    "(1 to 32, 0 to 32, 0 to 32)";
            return std::nullopt;
        }
        list.push_back(*counts);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return list;
}

std::vector<AxisFormat> candidateFormats(const AxisFormat& current, const std::vector<BitCounts>& extra) {
    // The current counts always come first, so the first four candidates keep the controller's bit
    // counts under each coding.
    std::vector<BitCounts> counts{{current.bitsPerRev, current.revBits, current.leadingBits}};
    for (const BitCounts& c : extra) {
        bool listed = false;
        // Extras equal to a listed set are dropped, and first appearances keep their order.
        // Example: current 24/12/0 with extras 17/0/0, 24/12/0, 17/0/0 gives 24/12/0, 17/0/0 and
        // eight candidates.
        for (const BitCounts& known : counts) listed = listed || known == c;
        if (!listed) counts.push_back(c);
    }
    // Clears only the invert and Gray bits from the current flags.
    const uint8_t keptFlags = current.flags & static_cast<uint8_t>(~kCodingFlags);
    std::vector<AxisFormat> candidates;
    for (const BitCounts& c : counts) {
        // Binary, inverted, Gray, then Gray inverted for each set of counts.
        for (uint8_t coding : {uint8_t{0}, uint8_t{kInvertData}, uint8_t{kGrayFormat}, kCodingFlags})
            candidates.push_back(
                {static_cast<uint8_t>(keptFlags | coding), c.bitsPerRev, c.revBits, c.leadingBits});
    }
    return candidates;
}

std::string codingText(uint8_t flags) {
    const bool gray = (flags & kGrayFormat) != 0;
    const bool inverted = (flags & kInvertData) != 0;
    if (gray && inverted) return "Gray, inverted";
    if (gray) return "Gray";
    if (inverted) return "inverted";
    return "binary";
}

std::string bitCountsText(const AxisFormat& f) {
    // The fields are promoted to int, so to_string prints digits, not characters.
    return std::to_string(f.bitsPerRev) + "/" + std::to_string(f.revBits) + "/" +
           std::to_string(f.leadingBits);
}

const char* axisName(SearchAxis axis) {
    return axis == SearchAxis::Ra ? "RA" : "Dec";
}

}  // namespace qv2::workbench
