// The absolute encoders on the mount's axes and how the controller reads them.
//
// An encoder sends its reading as an SSI-style word, most significant bit first:
//
//   | leadingBits | revBits            | bitsPerRev          |
//   | all 0       | whole axis turns   | position in a turn  |
//
// The data part (turns above position) is Gray-coded when the Gray flag is set and then
// inverted when the invert flag is set; the leading bits are always 0.
//
// The controller decodes that bit stream with the format it is configured with, which need
// not be the encoder's: it skips its leading bits, takes its revBits + bitsPerRev data bits
// (bits past the end of the word read as 0), un-inverts them if flagged, Gray-decodes them if
// flagged (the reverse of the encoder's order) and keeps the lowest bitsPerRev bits as the
// count, so that count x 1296000 / 2^bitsPerRev is the angle in arcseconds. A wrong format
// therefore gives counts that do not follow the axis, as on the real controller.
#pragma once

#include <cstdint>

#include "sim/simulator_config.h"

namespace qv2::sim {

// Values of `bits` bits; every bit set from 64 on.
uint64_t lowBitsMask(int bits);

// The data an encoder of format `truth` holds when its shaft stands `turns` turns (whole
// and fraction) from its zero: turns modulo 2^revBits above floor(fraction x 2^bitsPerRev).
uint64_t encoderData(const EncoderAxisFormat& truth, double turns);

// The word an encoder of format `truth` sends for `data`.
class SsiWord {
public:
    SsiWord(const EncoderAxisFormat& truth, uint64_t data);

    int length() const { return leadingBits_ + dataBits_; }
    // Bit `position` of the word as it is sent, 0 first; 0 past the end.
    bool bit(int position) const;
    // A bit damaged on the way: bit `fromEnd` of the word, 0 being the last bit sent, arrives
    // the other way. One bit at a time; out of the word, nothing changes.
    void flipBit(int fromEnd);

private:
    int leadingBits_;
    int dataBits_;
    uint64_t lineData_;  // data after Gray coding and inversion
    int flipped_ = -1;   // position of the flipped bit; -1 none
};

// The count a controller configured with `configured` reads from `word`.
uint64_t decodeCount(const SsiWord& word, const EncoderAxisFormat& configured);

// Calibration, applied to a decoded count in the ring of 2^bitsPerRev counts: a reversed
// encoder counts the other way ((2^bits - count) mod 2^bits), then the offset is added.
uint64_t calibratedCount(uint64_t count, int bitsPerRev, bool reversed, uint32_t offset);

}  // namespace qv2::sim
