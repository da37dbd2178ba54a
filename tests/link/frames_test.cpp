#include <gtest/gtest.h>

#include <vector>

#include "link/channel_messages.h"
#include "link/frames.h"

namespace qv2 {
namespace {

using Bytes = std::vector<uint8_t>;

struct Collected : DeviceFrameParser::Handler {
    std::vector<Bytes> payloads;
    void onDeviceFrame(const uint8_t* frame, uint8_t payloadLength) override {
        EXPECT_EQ(frame[0], 0x55);
        EXPECT_EQ(frame[1], payloadLength);
        payloads.emplace_back(frame + 2, frame + 2 + payloadLength);
    }
};

TEST(DeviceFrameParser, CutsFramesOutOfChunks) {
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        std::vector<Bytes> frames;
    };
    const Case cases[] = {
        {"empty payload", {{0x55, 0x00}}, {{}}},
        {"noise skipped", {{0x12, 0x34, 0x55, 0x02, 0xAA, 0xBB}}, {{0xAA, 0xBB}}},
        {"split over chunks", {{0x55, 0x05, 1, 2}, {3, 4, 5}}, {{1, 2, 3, 4, 5}}},
        {"two in one chunk", {{0x55, 0x01, 7, 0x55, 0x01, 8}}, {{7}, {8}}},
        {"start byte inside payload", {{0x55, 0x03, 0x55, 0x55, 0x55}}, {{0x55, 0x55, 0x55}}},
        {"byte by byte", {{0x55}, {0x02}, {0x10}, {0x20}}, {{0x10, 0x20}}},
        {"incomplete frame waits", {{0x55, 0x04, 1, 2}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceFrameParser parser;
        Collected collected;
        for (const Bytes& chunk : c.chunks) parser.parse(chunk.data(), chunk.size(), collected);
        EXPECT_EQ(collected.payloads, c.frames);
    }
}

TEST(DeviceFrameParser, LongestFrameAndReset) {
    DeviceFrameParser parser;
    Collected collected;
    Bytes frame{0x55, 0xFF};
    for (int i = 0; i < 255; ++i) frame.push_back(static_cast<uint8_t>(i));
    parser.parse(frame.data(), frame.size(), collected);
    ASSERT_EQ(collected.payloads.size(), 1u);
    EXPECT_EQ(collected.payloads[0].size(), 255u);

    const Bytes half{0x55, 0x05, 1, 2};
    parser.parse(half.data(), half.size(), collected);
    parser.reset();  // a new handshake forgets the half frame
    const Bytes next{0x55, 0x01, 9};
    parser.parse(next.data(), next.size(), collected);
    EXPECT_EQ(collected.payloads.back(), Bytes{9});
}

// Each frame is handed over as soon as its last byte arrives, before the next byte is looked
// at: an outcome of the first frame is in effect when the second is parsed. Here the first
// frame's handler changes a later byte of the chunk; only a parser that hands over at once
// sees the change.
TEST(DeviceFrameParser, FrameIsHandedOverBeforeTheNextByteIsParsed) {
    Bytes chunk{0x55, 0x01, 7, 0x55, 0x01, 8};
    struct Changing : DeviceFrameParser::Handler {
        Bytes* chunk = nullptr;
        std::vector<uint8_t> seen;
        void onDeviceFrame(const uint8_t* frame, uint8_t) override {
            seen.push_back(frame[2]);
            (*chunk)[5] = 9;
        }
    } handler;
    handler.chunk = &chunk;
    DeviceFrameParser parser;
    parser.parse(chunk.data(), chunk.size(), handler);
    EXPECT_EQ(handler.seen, (std::vector<uint8_t>{7, 9}));
}

TEST(HostFrames, Builders) {
    uint8_t out[kMaxHostFrame];
    const uint8_t one[] = {1};
    size_t n = buildFrame(out, one, 1);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0xAA, 0x01, 0x01}));
    n = buildValueFrame(out, 35, 0, 0x40, -1000);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0xAA, 0x07, 0x23, 0x00, 0x40, 0x18, 0xFC, 0xFF, 0xFF}));
    n = buildTwoValueFrame(out, 37, 1, 0xC0, 1000, -1000);
    EXPECT_EQ(Bytes(out, out + n),
              (Bytes{0xAA, 0x0B, 0x25, 0x01, 0xC0, 0xE8, 0x03, 0x00, 0x00, 0x18, 0xFC, 0xFF, 0xFF}));
    n = buildValueFrame(out, 0x1FF, 0x100, -1, 0);  // command, a and b keep their low 8 bits
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{0xAA, 0x07, 0xFF, 0x00, 0xFF}));
}

}  // namespace
}  // namespace qv2
