// The results of qv2-encoder-cli on standard output: aligned text for people, or with --json
// one JSON object per result and line, with these fields (numbers as numbers):
//
//   ports   {"path", "description", "device_node", "usb"}               one object per port,
//           USB adapters first; device_node is set when path is a link to it
//   info    {"ident_word", "handshake_byte", "handshake_word", "motor_reverse_companion",
//            "ra": AXIS, "dec": AXIS, "utc"}
//           AXIS = {"axis_byte", "gear_ratio", "microsteps", "base_speed", "max_speed",
//                   "motor_reverse", "encoder_flags", "invert_data", "gray_code",
//                   "bits_per_rev", "rev_bits", "leading_bits", "counts_per_rev",
//                   "encoder_reverse", "encoder_offset"}
//   read    {"reading", "ra": {"count", "arcsec", "dms"}, "dec": {...}, "utc"}  one per reading
//   lst     {"lst_hours", "lst", "longitude"}
//   others  {"command", ...} as each command documents.
// "utc" is when the values were read: 2024-03-01T12:34:56.789Z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/json_writer.h"
#include "model/records.h"
#include "sys/port_directory.h"

namespace qv2::cli {

class ResultOutput {
public:
    ResultOutput(std::FILE* out, bool json) : out_(out), json_(json) {}

    bool json() const { return json_; }

    void ports(const sys::SerialPortInfo* ports, size_t count);
    void info(const DeviceInfo& device, const EncoderSettings& settings, const std::string& utc);
    // `reading` counts from 1; the text form prints its column heads before reading 1.
    void positions(int64_t reading, const EncoderPositions& positions, const std::string& utc);
    void siderealTime(double hours, double longitude);
    // A command's result in both forms; only the one asked for is printed.
    void result(const JsonObject& json, const std::string& text);

    // The JSON object of an encoder format (one axis) and its text for people.
    static JsonObject axisFormatJson(uint8_t flags, uint8_t bitsPerRev, uint8_t revBits, uint8_t leadingBits);
    static std::string axisFormatText(uint8_t flags, uint8_t bitsPerRev, uint8_t revBits,
                                      uint8_t leadingBits);
    // "+12:34:56" for 45296 arcseconds.
    static std::string dms(int32_t arcseconds);
    // "05:30:00" for 5.5 hours (whole seconds, truncated).
    static std::string hoursText(double hours);

private:
    void line(const std::string& text);

    std::FILE* out_;
    bool json_;
};

}  // namespace qv2::cli
