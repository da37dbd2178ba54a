// Reads a fuzz input as a program: one byte at a time, zeros once it is used up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv2::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return used_ >= size_; }
    uint8_t next() { return empty() ? 0 : data_[used_++]; }
    uint32_t next32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(next()) << (8 * i);
        return v;
    }
    // Up to `count` bytes taken from the input; returns how many there were.
    size_t take(uint8_t* out, size_t count) {
        size_t n = 0;
        while (n < count && !empty()) out[n++] = next();
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t used_ = 0;
};

}  // namespace qv2::fuzz
