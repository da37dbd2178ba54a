/*
 * Formats each controller result either as aligned text rows or, when JSON was asked for, as one
 * JSON object per line, and flushes every line to the chosen stream at once. Per-axis controller
 * and encoder settings are first gathered into an AxisView, so info builds its text rows and its
 * JSON from the same RA and Dec values. Commands without a method of their own hand both forms to
 * result(), which prints only the one the mode selects. The static helpers let other commands
 * reuse the same encoder-format and angle texts.
 */
#include "cli/result_output.h"

#include <cmath>

#include "text/number_text.h"

namespace qv2::cli {

namespace {

// Text layout: labels are padded to 24 characters and the RA column to 14, so the Dec column
// starts at character 39.
constexpr int kLabelWidth = 24;
constexpr int kColumnWidth = 14;

const char* onOff(bool on) {
    return on ? "on" : "off";
}

bool bit(uint8_t value, uint8_t mask) {
    return (value & mask) != 0;
}

// Holds one axis's controller settings and encoder settings together, so raView and decView are
// the only places that know which bit or field belongs to which axis.
struct AxisView {
    uint8_t axisByte;
    uint32_t gearRatio, microsteps, baseSpeed, maxSpeed;
    bool motorReverse;
    uint8_t flags, bitsPerRev, revBits, leadingBits;
    uint64_t countsPerRev;
    bool encoderReverse;
    uint32_t offset;
};

// RA takes bit 0x01 of both the motor-reverse byte and the calibration reverse flags; decView uses
// bit 0x02 of the same bytes.
AxisView raView(const DeviceInfo& d, const EncoderSettings& s) {
    const EncoderFormat& f = s.format;
    return {d.raAxisByte,
            d.raGearRatio,
            d.raMicrosteps,
            d.raBaseSpeed,
            d.raMaxSpeed,
            bit(d.motorReverse, 0x01),
            f.raFlags,
            f.raBitsPerRev,
            f.raRevBits,
            f.raLeadingBits,
            s.raCountsPerRev,
            bit(s.calibration.reverseFlags, 0x01),
            s.calibration.raOffset};
}

AxisView decView(const DeviceInfo& d, const EncoderSettings& s) {
    const EncoderFormat& f = s.format;
    return {d.decAxisByte,
            d.decGearRatio,
            d.decMicrosteps,
            d.decBaseSpeed,
            d.decMaxSpeed,
            bit(d.motorReverse, 0x02),
            f.decFlags,
            f.decBitsPerRev,
            f.decRevBits,
            f.decLeadingBits,
            s.decCountsPerRev,
            bit(s.calibration.reverseFlags, 0x02),
            s.calibration.decOffset};
}

JsonObject axisJson(const AxisView& a) {
    JsonObject o;
    o.field("axis_byte", uint32_t(a.axisByte))
        .field("gear_ratio", a.gearRatio)
        .field("microsteps", a.microsteps)
        .field("base_speed", a.baseSpeed)
        .field("max_speed", a.maxSpeed)
        .field("motor_reverse", a.motorReverse)
        .field("encoder_flags", uint32_t(a.flags))
        .field("invert_data", bit(a.flags, kInvertData))
        .field("gray_code", bit(a.flags, kGrayFormat))
        .field("bits_per_rev", uint32_t(a.bitsPerRev))
        .field("rev_bits", uint32_t(a.revBits))
        .field("leading_bits", uint32_t(a.leadingBits))
        .field("counts_per_rev", a.countsPerRev)
        .field("encoder_reverse", a.encoderReverse)
        .field("encoder_offset", a.offset);
    return o;
}

// Builds one aligned text row. For example, row("Gear ratio", "180", "180") pads the label to 24
// characters and the first '180' to 14, then appends the second '180'. Longer values are not cut
// but push the Dec column right, and the whole row is cut at 159 characters.
std::string row(const char* label, const std::string& ra, const std::string& dec) {
    char text[160];
    std::snprintf(text, sizeof text, "%-*s%-*s%s", kLabelWidth, label, kColumnWidth, ra.c_str(), dec.c_str());
    return text;
}

// Takes uint64_t so the 8-bit, 32-bit and 64-bit settings all print as decimal numbers rather than
// as characters.
std::string number(uint64_t value) {
    return std::to_string(value);
}

// The arcsecond value is cast to int32_t for dms, so the angle text and the raw arcsec number come
// from the same value.
JsonObject positionJson(uint64_t count, uint32_t arcsec) {
    JsonObject o;
    o.field("count", count)
        .field("arcsec", arcsec)
        .field("dms", ResultOutput::dms(static_cast<int32_t>(arcsec)));
    return o;
}

}  // namespace

void ResultOutput::line(const std::string& text) {
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    // Results are read as they come (a series of readings, a script waiting on a pipe).
    std::fflush(out_);
}

// In JSON mode an empty list prints nothing at all, while text mode prints a notice. A script
// reading JSON gets no lines when there are no ports.
void ResultOutput::ports(const sys::SerialPortInfo* ports, size_t count) {
    if (json_) {
        for (size_t i = 0; i < count; ++i) {
            line(JsonObject()
                     .field("path", ports[i].path)
                     .field("description", ports[i].description)
                     .field("device_node", ports[i].deviceNode)
                     .field("usb", ports[i].usb)
                     .text());
        }
        return;
    }
    if (count == 0) {
        line("No serial ports found.");
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        char text[sys::PortEntry::kMaxPath + 240];
        // The device node is appended only when the path links to one. The joiner depends on the
        // description: 'USB serial on /dev/ttyUSB0', or just 'on /dev/ttyUSB0' when there is no
        // description.
        const bool linked = ports[i].deviceNode[0] != '\0';
        std::snprintf(text, sizeof text, "%-24s %s%s%s", ports[i].path, ports[i].description,
                      linked ? (ports[i].description[0] != '\0' ? " on " : "on ") : "", ports[i].deviceNode);
        line(text);
    }
}

void ResultOutput::info(const DeviceInfo& device, const EncoderSettings& settings, const std::string& utc) {
    const AxisView ra = raView(device, settings);
    const AxisView dec = decView(device, settings);
    // Only the JSON form carries the motor-reverse companion byte and each axis byte; the text
    // rows leave them out.
    if (json_) {
        line(JsonObject()
                 .field("ident_word", device.identWord)
                 .field("handshake_byte", uint32_t(device.handshakeByte))
                 .field("handshake_word", device.handshakeWord)
                 .field("motor_reverse_companion", uint32_t(device.motorReverseCompanion))
                 .field("ra", axisJson(ra))
                 .field("dec", axisJson(dec))
                 .field("utc", utc)
                 .text());
        return;
    }
    // One buffer serves both head lines; each snprintf rewrites it completely before it is
    // printed.
    char head[128];
    std::snprintf(head, sizeof head, "%-*sident 0x%08X, handshake 0x%02X 0x%08X", kLabelWidth, "Controller",
                  device.identWord, unsigned(device.handshakeByte), device.handshakeWord);
    line(head);
    std::snprintf(head, sizeof head, "%-*s%s", kLabelWidth, "Read (UTC)", utc.c_str());
    line(head);
    line(row("", "RA", "Dec"));
    line(row("Gear ratio", number(ra.gearRatio), number(dec.gearRatio)));
    line(row("Microsteps/revolution", number(ra.microsteps), number(dec.microsteps)));
    line(row("Base speed", number(ra.baseSpeed), number(dec.baseSpeed)));
    line(row("Maximum speed", number(ra.maxSpeed), number(dec.maxSpeed)));
    line(row("Motor reverse", onOff(ra.motorReverse), onOff(dec.motorReverse)));
    line(row("Invert data", onOff(bit(ra.flags, kInvertData)), onOff(bit(dec.flags, kInvertData))));
    line(row("Gray format", onOff(bit(ra.flags, kGrayFormat)), onOff(bit(dec.flags, kGrayFormat))));
    line(row("Bits per revolution", number(ra.bitsPerRev), number(dec.bitsPerRev)));
    line(row("Bits for revolutions", number(ra.revBits), number(dec.revBits)));
    line(row("Leading bits", number(ra.leadingBits), number(dec.leadingBits)));
    line(row("Counts per revolution", number(ra.countsPerRev), number(dec.countsPerRev)));
    line(row("Encoder reverse", onOff(ra.encoderReverse), onOff(dec.encoderReverse)));
    line(row("Encoder offset", number(ra.offset), number(dec.offset)));
}

void ResultOutput::positions(int64_t reading, const EncoderPositions& p, const std::string& utc) {
    if (json_) {
        line(JsonObject()
                 .field("reading", reading)
                 .field("ra", positionJson(p.raCount, p.raArcsec))
                 .field("dec", positionJson(p.decCount, p.decArcsec))
                 .field("utc", utc)
                 .text());
        return;
    }
    char text[192];
    if (reading == 1) {
        std::snprintf(text, sizeof text, "%4s  %12s %10s  %-11s %12s %10s  %-11s %s", "#", "RA counts",
                      "arcsec", "RA angle", "Dec counts", "arcsec", "Dec angle", "UTC");
        line(text);
    }
    // Counts print as unsigned 64-bit and arcseconds as unsigned, while the angle text reads the
    // same arcseconds as signed 32-bit.
    std::snprintf(text, sizeof text, "%4lld  %12llu %10u  %-11s %12llu %10u  %-11s %s",
                  static_cast<long long>(reading), static_cast<unsigned long long>(p.raCount), p.raArcsec,
                  dms(static_cast<int32_t>(p.raArcsec)).c_str(), static_cast<unsigned long long>(p.decCount),
                  p.decArcsec, dms(static_cast<int32_t>(p.decArcsec)).c_str(), utc.c_str());
    line(text);
}

void ResultOutput::siderealTime(double hours, double longitude) {
    if (json_) {
        line(JsonObject()
                 .field("lst_hours", hours)
                 .field("lst", hoursText(hours))
                 .field("longitude", longitude)
                 .text());
        return;
    }
    char text[128];
    // The hours appear twice in the text: as hh:mm:ss from hoursText and as a number with six
    // decimals.
    std::snprintf(text, sizeof text, "Local sidereal time  %s  (%.6f h, longitude %.1f E)",
                  hoursText(hours).c_str(), hours, longitude);
    line(text);
}

void ResultOutput::result(const JsonObject& json, const std::string& text) {
    line(json_ ? json.text() : text);
}

// Static, so a command that reports an encoder format outside info produces the same field names
// and on/off meanings as info's AXIS object.
JsonObject ResultOutput::axisFormatJson(uint8_t flags, uint8_t bitsPerRev, uint8_t revBits,
                                        uint8_t leadingBits) {
    JsonObject o;
    o.field("encoder_flags", uint32_t(flags))
        .field("invert_data", bit(flags, kInvertData))
        .field("gray_code", bit(flags, kGrayFormat))
        .field("bits_per_rev", uint32_t(bitsPerRev))
        .field("rev_bits", uint32_t(revBits))
        .field("leading_bits", uint32_t(leadingBits));
    return o;
}

std::string ResultOutput::axisFormatText(uint8_t flags, uint8_t bitsPerRev, uint8_t revBits,
                                         uint8_t leadingBits) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "invert data %s, Gray format %s, bits per revolution %u, bits for revolutions %u, "
                  "leading bits %u",
                  onOff(bit(flags, kInvertData)), onOff(bit(flags, kGrayFormat)), unsigned(bitsPerRev),
                  unsigned(revBits), unsigned(leadingBits));
    return text;
}

std::string ResultOutput::dms(int32_t arcseconds) {
    char text[32];
    formatDms(text, sizeof text, 0, arcseconds, ':', ':');
    return text;
}

std::string ResultOutput::hoursText(double hours) {
    // Written as !(hours >= 0) so that NaN, as well as negative hours, is clamped to 0 and prints
    // 00:00:00.
    if (!(hours >= 0)) hours = 0;
    // Truncates rather than rounds, and does not wrap at 24 h: 23.9999 h gives 86399 s,
    // '23:59:59', and 25 h gives '25:00:00'.
    const auto seconds = static_cast<uint32_t>(std::floor(hours * 3600));
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

}  // namespace qv2::cli
