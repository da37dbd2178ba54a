// Wire helpers for the simulator tests: host frames out, device frames back.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/controller_model.h"

namespace qv2::sim::test {

using Bytes = std::vector<uint8_t>;

inline Bytes hostFrame(const Bytes& payload) {
    Bytes frame{0xAA, static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

inline void appendLe32(Bytes& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

inline uint32_t le32(const Bytes& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

inline uint16_t le16(const Bytes& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// A request with an axis mask and two 32-bit values: [command, 1, mask, a, b].
inline Bytes twoValueRequest(uint8_t command, uint8_t mask, int32_t a, int32_t b) {
    Bytes payload{command, 1, mask};
    appendLe32(payload, static_cast<uint32_t>(a));
    appendLe32(payload, static_cast<uint32_t>(b));
    return payload;
}

// Everything the model has due now, every write concatenated.
inline Bytes drainOutput(ControllerModel& model) {
    Bytes all;
    Bytes write;
    while (model.takeDueWrite(write)) all.insert(all.end(), write.begin(), write.end());
    return all;
}

inline Bytes send(ControllerModel& model, const Bytes& payload) {
    const Bytes frame = hostFrame(payload);
    model.receive(frame.data(), frame.size());
    return drainOutput(model);
}

// Payloads of the device frames in `bytes`, skipping anything before a start byte.
inline std::vector<Bytes> deviceFrames(const Bytes& bytes) {
    std::vector<Bytes> frames;
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != 0x55 || i + 1 >= bytes.size()) {
            ++i;
            continue;
        }
        const size_t length = bytes[i + 1];
        if (i + 2 + length > bytes.size()) break;
        frames.emplace_back(bytes.begin() + static_cast<long>(i) + 2,
                            bytes.begin() + static_cast<long>(i + 2 + length));
        i += 2 + length;
    }
    return frames;
}

// The single reply to `payload`, or an empty vector when there is none.
inline Bytes replyTo(ControllerModel& model, const Bytes& payload) {
    const std::vector<Bytes> frames = deviceFrames(send(model, payload));
    return frames.size() == 1 ? frames.front() : Bytes{};
}

}  // namespace qv2::sim::test
