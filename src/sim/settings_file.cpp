/*
 * Stores and reads the controller settings as text with one key=value line per field, all driven
 * by a single key table. Each table entry holds a name, an upper bound and an accessor to one byte
 * or word field, so writing and reading agree on the names, the order and the ranges.
 * formatSettings walks the table in order; parseSettings fills a copy and hands it back only when
 * every key has appeared exactly once with a value in range. readSettingsFile and
 * writeSettingsFile wrap these two with the bounded file reading and file replacement of
 * sys/regular_file.h, adding a prefix to their error texts.
 */
#include "sim/settings_file.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "sys/regular_file.h"

namespace qv2::sim {
namespace {

// Exactly one of byte and word is set in each entry; max bounds the value that parsing accepts.
struct SettingsKey {
    const char* name;
    uint32_t max;
    uint8_t* (*byte)(ControllerSettings&);
    uint32_t* (*word)(ControllerSettings&);
};

// The order in which formatSettings writes the keys.
const SettingsKey kKeys[] = {
    {"ra.flags", 255, [](ControllerSettings& s) { return &s.format[0].flags; }, nullptr},
    {"ra.leadingBits", 255, [](ControllerSettings& s) { return &s.format[0].leadingBits; }, nullptr},
    {"ra.bitsPerRev", 255, [](ControllerSettings& s) { return &s.format[0].bitsPerRev; }, nullptr},
    {"ra.revBits", 255, [](ControllerSettings& s) { return &s.format[0].revBits; }, nullptr},
    {"dec.flags", 255, [](ControllerSettings& s) { return &s.format[1].flags; }, nullptr},
    {"dec.leadingBits", 255, [](ControllerSettings& s) { return &s.format[1].leadingBits; }, nullptr},
    {"dec.bitsPerRev", 255, [](ControllerSettings& s) { return &s.format[1].bitsPerRev; }, nullptr},
    {"dec.revBits", 255, [](ControllerSettings& s) { return &s.format[1].revBits; }, nullptr},
    {"encoderReverse", 255, [](ControllerSettings& s) { return &s.encoderReverse; }, nullptr},
    {"ra.encoderOffset", UINT32_MAX, nullptr, [](ControllerSettings& s) { return &s.encoderOffset[0]; }},
    {"dec.encoderOffset", UINT32_MAX, nullptr, [](ControllerSettings& s) { return &s.encoderOffset[1]; }},
    {"motorReverse", 255, [](ControllerSettings& s) { return &s.motorReverse; }, nullptr},
    {"motorReverseCompanion", 255, [](ControllerSettings& s) { return &s.motorReverseCompanion; }, nullptr},
};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

std::string_view trim(std::string_view text) {
    // Carriage returns count as blanks, so a file with CRLF line ends parses the same way.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string formatSettings(const ControllerSettings& settings) {
    // The accessors take a non-const reference, so a const input is read through a copy.
    ControllerSettings copy = settings;
    std::string text = "# qv4-simulator stored controller settings\n";
    for (const SettingsKey& key : kKeys) {
        const uint32_t value = key.byte ? *key.byte(copy) : *key.word(copy);
        text += key.name;
        text += '=';
        text += std::to_string(value);
        text += '\n';
    }
    return text;
}

bool parseSettings(std::string_view text, ControllerSettings& settings, std::string& error) {
    // Parsing works on a copy, so the caller's settings stay untouched on any error.
    ControllerSettings parsed = settings;
    bool seen[kKeyCount] = {};
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // The last line may lack a newline; it is then consumed whole.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Blank and comment lines are counted too, so the number in an error is the line in the
        // file.
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;

        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            error = where + "expected key=value";
            return false;
        }
        const std::string_view name = trim(line.substr(0, equals));
        const std::string_view valueText = trim(line.substr(equals + 1));
        size_t k = 0;
        while (k < kKeyCount && name != kKeys[k].name) ++k;
        if (k == kKeyCount) {
            error = where + "unknown key '" + std::string(name) + "'";
            return false;
        }
        if (seen[k]) {
            error = where + "'" + std::string(name) + "' appears twice";
            return false;
        }
        // Parsed into 64 bits with no sign allowed: "-1" and "+1" fail. Example: "ra.flags=256"
        // exceeds 255 and reports "needs a number from 0 to 255"; a value too large even for 64
        // bits fails as out of range.
        uint64_t value = 0;
        const auto [rest, problem] =
            std::from_chars(valueText.data(), valueText.data() + valueText.size(), value);
        if (valueText.empty() || problem != std::errc{} || rest != valueText.data() + valueText.size() ||
            value > kKeys[k].max) {
            error = where + "'" + std::string(name) + "' needs a number from 0 to " +
                    std::to_string(kKeys[k].max);
            return false;
        }
        seen[k] = true;
        if (kKeys[k].byte) {
            *kKeys[k].byte(parsed) = static_cast<uint8_t>(value);
        } else {
            *kKeys[k].word(parsed) = static_cast<uint32_t>(value);
        }
    }
    // Keys missing from the text are reported in table order, so an empty text reports 'ra.flags'.
    for (size_t k = 0; k < kKeyCount; ++k) {
        if (!seen[k]) {
            error = std::string("missing key '") + kKeys[k].name + "'";
            return false;
        }
    }
    settings = parsed;
    return true;
}

SettingsFileRead readSettingsFile(const std::string& path, ControllerSettings& settings, std::string& error) {
    std::string text;
    switch (sys::readRegularFile(path, kMaxSettingsFileBytes, text, error)) {
        case sys::FileReadResult::Ok:
            break;
        // A missing file is not an error: the settings keep their current values.
        case sys::FileReadResult::Missing:
            return SettingsFileRead::Missing;
        case sys::FileReadResult::NotRegular:
        case sys::FileReadResult::TooLarge:
        case sys::FileReadResult::Failed:
            error = "settings file: " + error;
            return SettingsFileRead::Refused;
    }
    std::string problem;
    if (!parseSettings(text, settings, problem)) {
        error = "settings file " + path + ": " + problem;
        return SettingsFileRead::Refused;
    }
    return SettingsFileRead::Read;
}

bool writeSettingsFile(const std::string& path, const ControllerSettings& settings, std::string& error) {
    if (sys::replaceFile(path, formatSettings(settings), error)) return true;
    error = "settings file: " + error;
    return false;
}

}  // namespace qv2::sim
