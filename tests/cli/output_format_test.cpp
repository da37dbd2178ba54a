/*
 * Checks the command-line tool's text builders by calling them directly and comparing whole
 * strings: the one-line frame trace with time, direction and hex bytes, the JSON object writer's
 * escaping and nesting, and the signed angle and hours texts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/frame_trace_printer.h"
#include "cli/json_writer.h"
#include "cli/result_output.h"

namespace qv2::cli {
namespace {

// Formats into a stack buffer of kLineSize and keeps only the n bytes that formatLine reports as
// written, so the result carries no unwritten tail of the buffer.
std::string traceLine(TraceDirection direction, uint64_t ms, std::initializer_list<uint8_t> frame) {
    char line[FrameTracePrinter::kLineSize];
    const std::vector<uint8_t> bytes(frame);
    const size_t n = FrameTracePrinter::formatLine(line, direction, ms, bytes.data(), bytes.size());
    return std::string(line, n);
}

TEST(FrameTrace, OneLineWithTimeDirectionAndHex) {
    EXPECT_EQ(traceLine(TraceDirection::HostToDevice, 1234, {0xAA, 0x02, 0x7A, 0x01}),
              "    1234 ms TX AA 02 7A 01\n");
    EXPECT_EQ(traceLine(TraceDirection::DeviceToHost, 0, {0x55, 0x00}), "       0 ms RX 55 00\n");
    // The time is right-aligned in eight columns; a longer value widens the field rather than
    // being cut.
    EXPECT_EQ(traceLine(TraceDirection::DeviceToHost, 123456789012, {0x55}), "123456789012 ms RX 55\n");

    // The longest device frame fits whole.
    std::vector<uint8_t> longest(257, 0xEE);
    char line[FrameTracePrinter::kLineSize];
    const size_t n =
        FrameTracePrinter::formatLine(line, TraceDirection::DeviceToHost, 5, longest.data(), longest.size());
    const std::string text(line, n);
    EXPECT_EQ(text.find(".."), std::string::npos);
    // Eight columns of time, six for " ms RX", three per byte (a space and two hex digits), then
    // the newline: 8 + 6 + 771 + 1 = 786.
    EXPECT_EQ(text.size(), 8 + 6 + 3 * 257 + 1);

    // One longer than any the protocol has is cut where the line ends, and says so.
    const std::vector<uint8_t> tooLong(300, 0xEE);
    const size_t cut =
        FrameTracePrinter::formatLine(line, TraceDirection::DeviceToHost, 5, tooLong.data(), tooLong.size());
    // A cut line ends on its last whole byte followed directly by ".." and the newline, and the
    // whole line stays within the buffer.
    EXPECT_EQ(std::string(line, cut).substr(cut - 5), "EE..\n");
    EXPECT_LE(cut, sizeof line);
}

TEST(JsonObject, EscapesStringsAndNestsObjects) {
    JsonObject inner;
    // The largest uint64_t, 2^64 - 1, must print as all 20 digits, not as a signed or floating
    // value.
    inner.field("count", uint64_t(18446744073709551615u)).field("dms", "-01:02:03");
    const std::string text = JsonObject()
                                 .field("path", "/dev/tty\"x\"\\y\n\x01")
                                 .field("on", true)
                                 .field("value", -5)
                                 .field("hours", 5.5)
                                 .field("ra", inner)
                                 .text();
    EXPECT_EQ(text,
              "{\"path\":\"/dev/tty\\\"x\\\"\\\\y\\n\\u0001\",\"on\":true,\"value\":-5,\"hours\":5.5,"
              "\"ra\":{\"count\":18446744073709551615,\"dms\":\"-01:02:03\"}}");
}

TEST(ResultOutput, AngleAndTimeTexts) {
    // 45296 = 12 x 3600 + 34 x 60 + 56; a positive value gets an explicit plus and -3723 gives
    // -01:02:03.
    EXPECT_EQ(ResultOutput::dms(45296), "+12:34:56");
    EXPECT_EQ(ResultOutput::dms(-3723), "-01:02:03");
    EXPECT_EQ(ResultOutput::hoursText(5.5), "05:30:00");
    // 23.99999 h is 86399.964 s: the seconds are truncated to 59 and not rounded up to 24:00:00.
    EXPECT_EQ(ResultOutput::hoursText(23.99999), "23:59:59");
}

}  // namespace
}  // namespace qv2::cli
