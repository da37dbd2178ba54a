/*
 * Saves and reads controller settings as JSON through one table of number fields, each with a
 * dotted path, largest value, role and accessor pair, plus boolean copies of single flag bits.
 * settingsFromJson checks the format, version, timestamp, port, every number and every bit copy,
 * and stops at the first problem with a message. incompatibility, compareSettings and planRestore
 * compare a read file with the controller's records to tell whether the file fits and what a
 * restore would write. The role steers each check: Identity and Axis mismatches refuse the file,
 * Writable differences are restorable, ReadOnly ones are only shown and Derived fields are
 * skipped.
 */
#include "workbench/settings_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace qv2::workbench {

namespace {

using Json = nlohmann::ordered_json;

// What a field is to a restore.
enum class Role {
    Identity,  // another value: another kind of controller, refused
    Axis,      // another value: another mount, refused
    ReadOnly,  // shown when it differs, never written
    Writable,  // written by a restore when it differs
    Derived,   // worked out by the tool from other fields: kept in the file, not compared
};

// One number of the file. Paths are dotted object keys; the accessors reach the records.
struct NumberField {
    const char* path;
    // A read value above this is refused. Example: 256 in a k8 field is out of range.
    uint64_t largest;  // the field's width
    Role role;
    uint64_t (*get)(const SettingsSnapshot&);
    void (*set)(SettingsSnapshot&, uint64_t);
};

constexpr uint64_t k8 = 0xFF, k16 = 0xFFFF, k32 = 0xFFFFFFFF, k64 = ~uint64_t{0};

// Builds a NumberField whose capture-less lambdas decay to function pointers. get widens the
// member to uint64_t, and set narrows it back with static_cast. readNumber checks the range before
// set is called.
#define QV2_FIELD(path, largest, role, member)                                                     \
    NumberField {                                                                                  \
        path, largest, role, [](const SettingsSnapshot& s) -> uint64_t { return s.member; },       \
            [](SettingsSnapshot& s, uint64_t v) { s.member = static_cast<decltype(s.member)>(v); } \
    }

// Example: QV2_DRIVE(ra, p1, k8) gives the path "drive.ra.p1" for info.raDrive.p1, always as
// ReadOnly.
#define QV2_DRIVE(axis, member, largest) \
    QV2_FIELD("drive." #axis "." #member, largest, Role::ReadOnly, info.axis##Drive.member)

// Table order is the key order written to the file and the order fields are checked on reading, so
// it decides which error a broken file reports first.
const std::array kNumberFields = {
    QV2_FIELD("identity.identWord", k32, Role::Identity, info.identWord),
    QV2_FIELD("identity.handshakeWord", k32, Role::ReadOnly, info.handshakeWord),
    QV2_FIELD("identity.handshakeByte", k8, Role::ReadOnly, info.handshakeByte),
    QV2_FIELD("axes.ra.axisByte", k8, Role::Axis, info.raAxisByte),
    QV2_FIELD("axes.ra.gearRatio", k32, Role::Axis, info.raGearRatio),
    QV2_FIELD("axes.ra.microsteps", k32, Role::Axis, info.raMicrosteps),
    QV2_FIELD("axes.ra.baseSpeed", k32, Role::Axis, info.raBaseSpeed),
    QV2_FIELD("axes.dec.axisByte", k8, Role::Axis, info.decAxisByte),
    QV2_FIELD("axes.dec.gearRatio", k32, Role::Axis, info.decGearRatio),
    QV2_FIELD("axes.dec.microsteps", k32, Role::Axis, info.decMicrosteps),
    QV2_FIELD("axes.dec.baseSpeed", k32, Role::Axis, info.decBaseSpeed),
    QV2_FIELD("drive.motorReverse", k8, Role::Writable, info.motorReverse),
    QV2_FIELD("drive.motorReverseCompanion", k8, Role::ReadOnly, info.motorReverseCompanion),
    QV2_FIELD("drive.ra.maxSpeed", k32, Role::Derived, info.raMaxSpeed),
    QV2_DRIVE(ra, maxSpeedFactor, k16),
    QV2_DRIVE(ra, p1, k8),
    QV2_DRIVE(ra, p2, k16),
    QV2_DRIVE(ra, p3, k16),
    QV2_DRIVE(ra, p4, k16),
    QV2_DRIVE(ra, p5, k16),
    QV2_DRIVE(ra, p6, k8),
    QV2_DRIVE(ra, p7, k8),
    QV2_DRIVE(ra, p8, k8),
    QV2_DRIVE(ra, p9, k8),
    QV2_DRIVE(ra, p10, k8),
    QV2_DRIVE(ra, p11, k8),
    QV2_DRIVE(ra, p12, k8),
    QV2_DRIVE(ra, p13, k16),
    QV2_DRIVE(ra, p14, k16),
    QV2_DRIVE(ra, p15, k8),
    QV2_DRIVE(ra, p16, k32),
    QV2_FIELD("drive.dec.maxSpeed", k32, Role::Derived, info.decMaxSpeed),
    QV2_DRIVE(dec, maxSpeedFactor, k16),
    QV2_DRIVE(dec, p1, k8),
    QV2_DRIVE(dec, p2, k16),
    QV2_DRIVE(dec, p3, k16),
    QV2_DRIVE(dec, p4, k16),
    QV2_DRIVE(dec, p5, k16),
    QV2_DRIVE(dec, p6, k8),
    QV2_DRIVE(dec, p7, k8),
    QV2_DRIVE(dec, p8, k8),
    QV2_DRIVE(dec, p9, k8),
    QV2_DRIVE(dec, p10, k8),
    QV2_DRIVE(dec, p11, k8),
    QV2_DRIVE(dec, p12, k8),
    QV2_DRIVE(dec, p13, k16),
    QV2_DRIVE(dec, p14, k16),
    QV2_DRIVE(dec, p15, k8),
    QV2_DRIVE(dec, p16, k32),
    QV2_FIELD("encoderFormat.ra.flags", k8, Role::Writable, settings.format.raFlags),
    QV2_FIELD("encoderFormat.ra.leadingBits", k8, Role::Writable, settings.format.raLeadingBits),
    QV2_FIELD("encoderFormat.ra.bitsPerRev", k8, Role::Writable, settings.format.raBitsPerRev),
    QV2_FIELD("encoderFormat.ra.revBits", k8, Role::Writable, settings.format.raRevBits),
    QV2_FIELD("encoderFormat.ra.countsPerRev", k64, Role::Derived, settings.raCountsPerRev),
    QV2_FIELD("encoderFormat.dec.flags", k8, Role::Writable, settings.format.decFlags),
    QV2_FIELD("encoderFormat.dec.leadingBits", k8, Role::Writable, settings.format.decLeadingBits),
    QV2_FIELD("encoderFormat.dec.bitsPerRev", k8, Role::Writable, settings.format.decBitsPerRev),
    QV2_FIELD("encoderFormat.dec.revBits", k8, Role::Writable, settings.format.decRevBits),
    QV2_FIELD("encoderFormat.dec.countsPerRev", k64, Role::Derived, settings.decCountsPerRev),
    QV2_FIELD("calibration.reverseFlags", k8, Role::Writable, settings.calibration.reverseFlags),
    QV2_FIELD("calibration.raOffset", k32, Role::Writable, settings.calibration.raOffset),
    QV2_FIELD("calibration.decOffset", k32, Role::Writable, settings.calibration.decOffset),
};

#undef QV2_DRIVE
#undef QV2_FIELD

// Readable copies of single bits, written beside the number they copy. The number decides;
// a copy that disagrees means a hand edit went to the wrong place, so the file is refused.
struct BitCopy {
    const char* path;
    const char* source;
    uint8_t mask;
};

// Every source here is a path in kNumberFields, which the lookup in settingsFromJson relies on.
const std::array kBitCopies = {
    BitCopy{"drive.raMotorReverse", "drive.motorReverse", 0x01},
    BitCopy{"drive.decMotorReverse", "drive.motorReverse", 0x02},
    BitCopy{"encoderFormat.ra.invertData", "encoderFormat.ra.flags", kInvertData},
    BitCopy{"encoderFormat.ra.grayCode", "encoderFormat.ra.flags", kGrayFormat},
    BitCopy{"encoderFormat.dec.invertData", "encoderFormat.dec.flags", kInvertData},
    BitCopy{"encoderFormat.dec.grayCode", "encoderFormat.dec.flags", kGrayFormat},
    BitCopy{"calibration.raReverse", "calibration.reverseFlags", 0x01},
    BitCopy{"calibration.decReverse", "calibration.reverseFlags", 0x02},
};

// Linear search over the table; an unknown path gives nullptr.
const NumberField* fieldAt(std::string_view path) {
    for (const NumberField& field : kNumberFields) {
        if (path == field.path) return &field;
    }
    return nullptr;
}

Json::json_pointer pointerTo(std::string_view path) {
    // Example: "drive.ra.maxSpeed" becomes "/drive/ra/maxSpeed". Assigning through such a pointer
    // creates the missing intermediate objects. No path in the tables contains '~' or '/', so no
    // escaping is done.
    std::string pointer = "/";
    for (const char c : path) pointer += c == '.' ? '/' : c;
    return Json::json_pointer(pointer);
}

std::string quoted(std::string_view path) {
    return "\"" + std::string(path) + "\"";
}

// The value at a dotted path, or null with `error` set naming the first part that is missing
// or is not an object.
const Json* lookUp(const Json& root, std::string_view path, std::string& error) {
    // Example: for "axes.ra.gearRatio" with "ra" holding a number, the error is that "axes.ra" is
    // not an object. A missing key is named by the path up to and including it.
    const Json* node = &root;
    size_t start = 0;
    while (true) {
        const size_t dot = path.find('.', start);
        const std::string key(path.substr(start, dot == std::string_view::npos ? path.npos : dot - start));
        const std::string_view reached = path.substr(0, dot);
        const auto found = node->find(key);
        if (found == node->end()) {
            error = "the field " + quoted(reached) + " is missing";
            return nullptr;
        }
        node = &*found;
        if (dot == std::string_view::npos) return node;
        if (!node->is_object()) {
            error = "the field " + quoted(reached) + " is not an object";
            return nullptr;
        }
        start = dot + 1;
    }
}

bool readNumber(const Json& root, const NumberField& field, SettingsSnapshot& out, std::string& error) {
    const Json* value = lookUp(root, field.path, error);
    if (value == nullptr) return false;
    const std::string range = "a whole number from 0 to " + std::to_string(field.largest);
    // Text, booleans and other non-numbers get the "must be" message. Negative and fractional
    // numbers fail the unsigned test below and are reported as out of range, with the value as
    // written.
    if (!value->is_number()) {
        error = "the field " + quoted(field.path) + " must be " + range;
        return false;
    }
    if (!value->is_number_unsigned() || value->get<uint64_t>() > field.largest) {
        error = "the field " + quoted(field.path) + " is out of range: " + value->dump() + " (must be " +
                range + ")";
        return false;
    }
    field.set(out, value->get<uint64_t>());
    return true;
}

bool readText(const Json& root, std::string_view path, std::string& out, std::string& error) {
    const Json* value = lookUp(root, path, error);
    if (value == nullptr) return false;
    if (!value->is_string()) {
        error = "the field " + quoted(path) + " must be a text";
        return false;
    }
    out = value->get<std::string>();
    return true;
}

bool isUtcTimestamp(std::string_view text) {
    // Only the shape is checked: any digit passes, so a month of 13 is accepted.
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return false;
    }
    return true;
}

std::string flagNames(uint64_t value, const char* bit0, const char* bit1) {
    std::string names;
    // Only bits 0 and 1 are named; a value with neither bit set gives "none". Example: 3 gives
    // "RA, Dec".
    if (value & 1) names = bit0;
    if (value & 2) names += std::string(names.empty() ? "" : ", ") + bit1;
    return names.empty() ? "none" : names;
}

// Decimal, and for flag bytes the names of the bits that are set.
std::string valueText(const NumberField& field, uint64_t value) {
    std::string text = std::to_string(value);
    const std::string_view path = field.path;
    if (path == "drive.motorReverse" || path == "calibration.reverseFlags") {
        // Example: a motorReverse value of 2 reads "2 (reversed: Dec)".
        text += " (reversed: " + flagNames(value, "RA", "Dec") + ")";
    } else if (path.ends_with(".flags")) {
        text += " (" + flagNames(value, "invert data", "Gray code") + ")";
    }
    return text;
}

}  // namespace

std::string utcTimestampText(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                             int32_t second) {
    char text[32];
    // The output matches the shape isUtcTimestamp accepts only when each part fits its field
    // width.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute,
                  second);
    return text;
}

std::string settingsToJson(const SettingsSnapshot& snapshot) {
    Json root;
    // The header keys come first. ordered_json keeps insertion order, so each bit copy lands right
    // after the number it copies.
    root["format"] = kSettingsFileFormat;
    root["version"] = kSettingsFileVersion;
    root["savedUtc"] = snapshot.savedUtc;
    root["port"] = snapshot.port;
    for (const NumberField& field : kNumberFields) {
        root[pointerTo(field.path)] = field.get(snapshot);
        for (const BitCopy& copy : kBitCopies) {
            if (std::string_view(copy.source) == field.path) {
                root[pointerTo(copy.path)] = (field.get(snapshot) & copy.mask) != 0;
            }
        }
    }
    // A port name need not be UTF-8: such bytes are replaced rather than refused.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

SettingsFileRead settingsFromJson(std::string_view text) {
    SettingsFileRead result;
    // With exceptions off, text that does not parse gives a discarded value instead of throwing.
    const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        result.error = "not a settings file: the text is not valid JSON";
        return result;
    }
    if (!root.is_object()) {
        result.error = "not a settings file: the JSON is not an object";
        return result;
    }
    std::string& error = result.error;
    std::string format;
    if (!readText(root, "format", format, error)) return result;
    if (format != kSettingsFileFormat) {
        error = "not a settings file: the format is \"" + format + "\", not \"" +
                std::string(kSettingsFileFormat) + "\"";
        return result;
    }
    const Json* version = lookUp(root, "version", error);
    if (version == nullptr) return result;
    // The version must be an unsigned integer equal to kSettingsFileVersion, so a fractional
    // number or a negative value is refused as unknown.
    if (!version->is_number_unsigned() || version->get<uint64_t>() != kSettingsFileVersion) {
        error = "unknown settings file version " + version->dump() + " (this program reads version " +
                std::to_string(kSettingsFileVersion) + ")";
        return result;
    }
    SettingsSnapshot snapshot;
    if (!readText(root, "savedUtc", snapshot.savedUtc, error)) return result;
    if (!isUtcTimestamp(snapshot.savedUtc)) {
        error = "the field \"savedUtc\" must be a UTC time like 2026-01-31T22:15:00Z";
        return result;
    }
    if (!readText(root, "port", snapshot.port, error)) return result;
    // Every table field must be present and in range, and the first failure returns with its
    // message. Keys not in the tables are ignored.
    for (const NumberField& field : kNumberFields) {
        if (!readNumber(root, field, snapshot, error)) return result;
    }
    // Bit copies are checked after all numbers, because each is compared with the number already
    // read into the snapshot.
    for (const BitCopy& copy : kBitCopies) {
        const Json* value = lookUp(root, copy.path, error);
        if (value == nullptr) return result;
        if (!value->is_boolean()) {
            error = "the field " + quoted(copy.path) + " must be true or false";
            return result;
        }
        // fieldAt cannot return null here, since each copy's source is in kNumberFields.
        const bool set = (fieldAt(copy.source)->get(snapshot) & copy.mask) != 0;
        if (value->get<bool>() != set) {
            error = "the field " + quoted(copy.path) + " disagrees with " + quoted(copy.source);
            return result;
        }
    }
    // On success the error text is still empty, since lookUp and the readers set it only on
    // failure.
    result.snapshot = std::move(snapshot);
    return result;
}

std::string incompatibility(const SettingsSnapshot& file, const DeviceInfo& controller) {
    // Only the device information is filled in, which is all the Identity and Axis fields read.
    SettingsSnapshot present;
    present.info = controller;
    for (const NumberField& field : kNumberFields) {
        if (field.role != Role::Identity && field.role != Role::Axis) continue;
        const uint64_t saved = field.get(file), now = field.get(present);
        // The first mismatch in table order is reported; an empty string means the file fits this
        // controller.
        if (saved == now) continue;
        const char* what = field.role == Role::Identity ? "another kind of controller" : "another mount";
        return std::string("the file is from ") + what + ": " + field.path + " is " + std::to_string(saved) +
               " in the file and " + std::to_string(now) + " on the controller";
    }
    return {};
}

std::vector<SettingsDifference> compareSettings(const SettingsSnapshot& file,
                                                const DeviceInfo& controllerInfo,
                                                const EncoderSettings& controllerSettings) {
    SettingsSnapshot present;
    present.info = controllerInfo;
    present.settings = controllerSettings;
    std::vector<SettingsDifference> differences;
    for (const NumberField& field : kNumberFields) {
        // Derived fields are skipped; every other field that differs is listed in table order,
        // with both values as text and the writable flag taken from the role.
        if (field.role == Role::Derived) continue;
        const uint64_t saved = field.get(file), now = field.get(present);
        if (saved == now) continue;
        differences.push_back(
            {field.path, valueText(field, saved), valueText(field, now), field.role == Role::Writable});
    }
    return differences;
}

// Keeps the writable differences in their original order.
std::vector<SettingsDifference> writableDifferences(const std::vector<SettingsDifference>& differences) {
    std::vector<SettingsDifference> writable;
    for (const SettingsDifference& difference : differences) {
        if (difference.writable) writable.push_back(difference);
    }
    return writable;
}

RestorePlan planRestore(const SettingsSnapshot& file, const DeviceInfo& controllerInfo,
                        const EncoderSettings& controllerSettings) {
    RestorePlan plan;
    const EncoderWireFormat saved = wireOrder(file.settings.format);
    const EncoderWireFormat now = wireOrder(controllerSettings.format);
    // The formats are compared as their wire-order bytes, and the saved format is planned only
    // when those bytes differ.
    if (!std::equal(std::begin(saved.bytes), std::end(saved.bytes), std::begin(now.bytes))) {
        plan.format = file.settings.format;
    }
    const EncoderCalibration& savedCalibration = file.settings.calibration;
    const EncoderCalibration& nowCalibration = controllerSettings.calibration;
    // The calibration is planned as a whole when any one of its three values differs.
    if (savedCalibration.reverseFlags != nowCalibration.reverseFlags ||
        savedCalibration.raOffset != nowCalibration.raOffset ||
        savedCalibration.decOffset != nowCalibration.decOffset) {
        plan.calibration = savedCalibration;
    }
    // The whole motorReverse byte is planned when it differs. Parts of the plan whose values
    // already match are left as default-constructed.
    if (file.info.motorReverse != controllerInfo.motorReverse) plan.motorReverse = file.info.motorReverse;
    return plan;
}

}  // namespace qv2::workbench
