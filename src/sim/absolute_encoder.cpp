#include "sim/absolute_encoder.h"

#include <algorithm>
#include <cmath>

namespace qv2::sim {
namespace {

// Encoders the simulator models never exceed these; clamping keeps every shift defined
// even for a configuration nobody validated.
constexpr int kMaxTruthBitsPerRev = 32;
constexpr int kMaxTruthRevBits = 31;
constexpr int kMaxTruthLeadingBits = 32;
// Whole turns beyond this are folded long before a double loses the turn count.
constexpr double kTurnLimit = 4.0e15;

int clampBits(int bits, int low, int high) {
    return std::clamp(bits, low, high);
}

uint64_t grayEncode(uint64_t value) {
    return value ^ (value >> 1);
}

}  // namespace

uint64_t lowBitsMask(int bits) {
    if (bits <= 0) return 0;
    if (bits >= 64) return ~uint64_t{0};
    return (uint64_t{1} << bits) - 1;
}

uint64_t encoderData(const EncoderAxisFormat& truth, double turns) {
    const int bitsPerRev = clampBits(truth.bitsPerRev, 1, kMaxTruthBitsPerRev);
    const int revBits = clampBits(truth.revBits, 0, kMaxTruthRevBits);
    if (!std::isfinite(turns)) turns = 0.0;
    turns = std::clamp(turns, -kTurnLimit, kTurnLimit);

    const double whole = std::floor(turns);
    const double fraction = turns - whole;
    const uint64_t countsPerRev = uint64_t{1} << bitsPerRev;
    // A fraction a hair below 1 can round up to a full turn.
    const uint64_t position = std::min(
        static_cast<uint64_t>(std::floor(fraction * static_cast<double>(countsPerRev))), countsPerRev - 1);
    // Two's complement keeps the turn count modulo 2^revBits for negative turns too.
    const uint64_t revolutions = static_cast<uint64_t>(static_cast<int64_t>(whole)) & lowBitsMask(revBits);
    return (revolutions << bitsPerRev) | position;
}

SsiWord::SsiWord(const EncoderAxisFormat& truth, uint64_t data)
    : leadingBits_(clampBits(truth.leadingBits, 0, kMaxTruthLeadingBits)),
      dataBits_(clampBits(truth.bitsPerRev, 1, kMaxTruthBitsPerRev) +
                clampBits(truth.revBits, 0, kMaxTruthRevBits)) {
    const uint64_t mask = lowBitsMask(dataBits_);
    uint64_t line = data & mask;
    if ((truth.flags & kGrayCodeFlag) != 0) line = grayEncode(line);
    if ((truth.flags & kInvertDataFlag) != 0) line = ~line & mask;
    lineData_ = line;
}

bool SsiWord::bit(int position) const {
    if (position < 0 || position >= length()) return false;
    const bool flip = position == flipped_;
    if (position < leadingBits_) return flip;
    const int shift = dataBits_ - 1 - (position - leadingBits_);
    return (((lineData_ >> shift) & 1u) != 0) != flip;
}

void SsiWord::flipBit(int fromEnd) {
    flipped_ = fromEnd >= 0 && fromEnd < length() ? length() - 1 - fromEnd : -1;
}

uint64_t decodeCount(const SsiWord& word, const EncoderAxisFormat& configured) {
    const int dataBits = configured.revBits + configured.bitsPerRev;
    const bool inverted = (configured.flags & kInvertDataFlag) != 0;
    const bool gray = (configured.flags & kGrayCodeFlag) != 0;
    // Bit by bit, most significant first: Gray decoding needs the bits above, and the
    // configured width may exceed 64 bits; only the low bits survive the shifts.
    uint64_t value = 0;
    bool previous = false;
    for (int i = 0; i < dataBits; ++i) {
        bool bit = word.bit(configured.leadingBits + i);
        if (inverted) bit = !bit;
        if (gray) {
            bit = bit != previous;
            previous = bit;
        }
        value = (value << 1) | (bit ? 1u : 0u);
    }
    return value & lowBitsMask(configured.bitsPerRev);
}

uint64_t calibratedCount(uint64_t count, int bitsPerRev, bool reversed, uint32_t offset) {
    const uint64_t mask = lowBitsMask(bitsPerRev);
    count &= mask;
    // 2^bits - count, modulo 2^bits, is the two's complement negation masked.
    if (reversed) count = (uint64_t{0} - count) & mask;
    return (count + offset) & mask;
}

}  // namespace qv2::sim
