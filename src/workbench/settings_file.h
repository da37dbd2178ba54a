// The settings backup file: everything the handshake reads from a controller (identity, axis
// information, drive parameters, encoder data format, calibration, motor reverse flags) with
// the time it was saved and the port, as JSON; the strict reader; the comparison of a file
// with a controller; and the writes a restore needs.
//
// Plain functions without state, called on whichever thread the caller works on (the window
// thread in the desktop tool, the main thread in the command-line tool). Nothing here talks to
// the controller: the caller sends the writes of a RestorePlan through iQV2Control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace qv2::workbench {

inline constexpr std::string_view kSettingsFileFormat = "qv2-encoder settings";
inline constexpr int kSettingsFileVersion = 1;

struct SettingsSnapshot {
    DeviceInfo info;
    EncoderSettings settings;
    std::string savedUtc;  // "2026-12-13T01:23:51Z"
    std::string port;
};

// "YYYY-MM-DDTHH:MM:SSZ" from calendar fields.
std::string utcTimestampText(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                             int32_t second);

// The file's text: indented JSON ending in a newline.
std::string settingsToJson(const SettingsSnapshot& snapshot);

struct SettingsFileRead {
    std::optional<SettingsSnapshot> snapshot;
    std::string error;  // when there is no snapshot: what is wrong, naming the field
};
// Refuses text that is not JSON, another format or version, a missing or mistyped field, a
// value outside its field's width, and readable copies (booleans beside a flags byte) that
// disagree with the value they copy.
SettingsFileRead settingsFromJson(std::string_view text);

// Why the file cannot be restored to this controller (another identity word, another axis
// information); empty when it can.
std::string incompatibility(const SettingsSnapshot& file, const DeviceInfo& controller);

struct SettingsDifference {
    std::string field;      // the field's path in the file, e.g. "calibration.raOffset"
    std::string fileValue;  // as text
    std::string controllerValue;
    bool writable = false;  // a restore writes it
};
// Every field whose value differs, in file order; values derived by the tool itself (maximum
// speeds, counts per revolution) are left out.
std::vector<SettingsDifference> compareSettings(const SettingsSnapshot& file,
                                                const DeviceInfo& controllerInfo,
                                                const EncoderSettings& controllerSettings);
// Only the writable ones: what a restore must change, or what a read-back still finds changed.
std::vector<SettingsDifference> writableDifferences(const std::vector<SettingsDifference>& differences);

// What a restore sends: each only where the file and the controller differ.
struct RestorePlan {
    std::optional<EncoderFormat> format;            // writeEncoderFormat, in wire order
    std::optional<EncoderCalibration> calibration;  // writeEncoderCalibration
    std::optional<uint8_t> motorReverse;            // setMotorReverse with the controller's companion
    bool empty() const { return !format && !calibration && !motorReverse; }
};
RestorePlan planRestore(const SettingsSnapshot& file, const DeviceInfo& controllerInfo,
                        const EncoderSettings& controllerSettings);

}  // namespace qv2::workbench
