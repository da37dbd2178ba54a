/*
 * Tests the byte form of channel messages in both directions. Each iQV2Control call on a
 * ChannelCommands must post exactly one message, and MessageAssembler must cut a byte stream back
 * into whole messages. In the 0x8N headers below, the low bits count the bytes that follow: 0x82
 * is followed by two, 0x8A by ten. Multi-byte values are little-endian, so 115200 becomes 00 C2 01
 * 00.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/channel_commands.h"
#include "link/channel_messages.h"

namespace qv2 {
namespace {

using Bytes = std::vector<uint8_t>;

// Overriding postToChannel captures each message's bytes, so the encoding is checked with no link
// or port behind it.
struct RecordingChannel : ChannelCommands {
    std::vector<Bytes> messages;
    void postToChannel(const uint8_t* bytes, size_t count) override { messages.emplace_back(bytes, bytes + count); }
};

TEST(ChannelCommands, ByteImageOfEveryOperation) {
    RecordingChannel c;
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*call)(iQV2Control&);
        Bytes bytes;
    };
    // Only the low byte of a wide argument is sent. A port of 256 becomes 0x00, 0x103 becomes
    // 0x03, and 0x108 becomes 8. Negative values appear in two's complement, so -1 is FF FF FF FF.
    const Case cases[] = {
        {"heartbeat", [](iQV2Control& l) { l.onHeartBeat(); }, {0xA0, 0x00}},
        {"connect", [](iQV2Control& l) { l.connect(5, 115200); }, {0x86, 0x02, 0x05, 0x00, 0xC2, 0x01, 0x00}},
        {"connect 256", [](iQV2Control& l) { l.connect(256, 9600); }, {0x86, 0x02, 0x00, 0x80, 0x25, 0x00, 0x00}},
        {"disconnect", [](iQV2Control& l) { l.disconnect(); }, {0x81, 0x03}},
        {"store", [](iQV2Control& l) { l.storeSettings(); }, {0x81, 0x04}},
        {"start move", [](iQV2Control& l) { l.startMove(3, 31); }, {0x83, 0x05, 0x03, 0x1F}},
        {"stop move", [](iQV2Control& l) { l.stopMove(4); }, {0x82, 0x06, 0x04}},
        {"tracking", [](iQV2Control& l) { l.setTracking(1); }, {0x82, 0x07, 0x01}},
        {"pier side", [](iQV2Control& l) { l.setPierSide(2); }, {0x82, 0x09, 0x02}},
        {"positioning", [](iQV2Control& l) { l.startPositioning(54000, -162000); },
         {0x89, 0x0F, 0xF0, 0xD2, 0x00, 0x00, 0x30, 0x87, 0xFD, 0xFF}},
        {"flip answer", [](iQV2Control& l) { l.answerMeridianFlip(2); }, {0x83, 0x10, 0x02, 0x00}},
        {"motor reverse", [](iQV2Control& l) { l.setMotorReverse(0x103, 0x5A); }, {0x83, 0x08, 0x03, 0x5A}},
        {"format", [](iQV2Control& l) { l.writeEncoderFormat(1, 2, 3, 4, 5, 6, 7, 0x108); },
         {0x89, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"calibration", [](iQV2Control& l) { l.writeEncoderCalibration(3, 4294967291u, 7); },
         {0x8A, 0x0E, 0x03, 0xFB, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00}},
        {"read", [](iQV2Control& l) { l.readEncoders(0); }, {0x82, 0x0B, 0x00}},
        {"read silently", [](iQV2Control& l) { l.readEncodersSilent(9); }, {0x82, 0x0C, 0x09}},
        {"value pair", [](iQV2Control& l) { l.sendValuePair(-1, 2); },
         {0x89, 0x0D, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Clearing first makes the size check prove that each call posted exactly one message.
        c.messages.clear();
        k.call(c);
        ASSERT_EQ(c.messages.size(), 1u);
        EXPECT_EQ(c.messages[0], k.bytes);
    }
}

// Feeds bytes to the assembler and returns the whole messages it completes.
std::vector<Bytes> assemble(MessageAssembler& a, const std::vector<Bytes>& reads) {
    std::vector<Bytes> out;
    for (const Bytes& read : reads)
        for (uint8_t b : read)
            if (a.assembleByte(b)) out.emplace_back(a.message(), a.message() + a.size());
    return out;
}

TEST(MessageAssembler, Reassembly) {
    struct Case {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<Bytes> messages;
    };
    // A byte with bit 7 set that comes inside a counted message is kept as data, not read as a new
    // header. A stray byte before any header is dropped.
    const Case cases[] = {
        {"filler with bit 7 set is consumed", {{0xA0, 0x80, 0x82, 0x0B, 0x00}}, {{0xA0}, {0x82, 0x0B, 0x00}}},
        {"stray byte before a header", {{0x05, 0x81, 0x03}}, {{0x81, 0x03}}},
        {"header-like byte inside a message", {{0x82, 0x06, 0x85}}, {{0x82, 0x06, 0x85}}},
        {"several in one read", {{0x81, 0x03, 0xA0, 0x00, 0xE1, 0x55}}, {{0x81, 0x03}, {0xA0}, {0xE1, 0x55}}},
        {"split over reads", {{0x83, 0x10}, {0x02}, {0x00}}, {{0x83, 0x10, 0x02, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageAssembler a;
        EXPECT_EQ(assemble(a, c.reads), c.messages);
    }
}

}  // namespace
}  // namespace qv2
