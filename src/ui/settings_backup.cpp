/*
 * Backs up the controller's device info and encoder settings from the model's window copy to a
 * settings file, and restores one. A restore reads and checks the file, plans writes for only the
 * writable settings that differ, asks the operator, sends them over the link and asks the
 * controller to read its settings back. awaitingReadBack_ holds the file's snapshot from then
 * until onSettingsRead verifies it against the fresh window copy and offers to store permanently,
 * or onStatus drops it on a communication or not-connected error. While it is held, a second
 * restore is refused.
 */
#include "ui/settings_backup.h"

#include <vector>

#include "model/status.h"
#include "sys/regular_file.h"
#include "sys/utc_clock.h"
#include "ui/input_text.h"

namespace qv2::ui {

namespace {

namespace ids = main_window;

// A settings file is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxSettingsFileBytes = 1 << 20;
// Bit 0 is RA and bit 1 is Dec, both in the motor reverse mask and in the calibration's reverse
// flags.
constexpr uint8_t kRaBit = 0x01;
constexpr uint8_t kDecBit = 0x02;

// One indented line per difference, each starting with a newline so it follows a heading, such as
// "\n  X: file 10, controller 12 (not writable)".
std::string differenceLines(const std::vector<workbench::SettingsDifference>& differences) {
    std::string text;
    for (const workbench::SettingsDifference& d : differences) {
        text += "\n  " + d.field + ": file " + d.fileValue + ", controller " + d.controllerValue +
                (d.writable ? "" : " (not writable)");
    }
    return text;
}

}  // namespace

// connected_ is kept so that a restore can check, after its modal question, whether the link is
// still there.
void SettingsBackup::enable(iView& view, bool connected) {
    connected_ = connected;
    view.setEnabled(ids::kBackupSettings, connected);
    view.setEnabled(ids::kRestoreSettings, connected);
}

bool SettingsBackup::onCommand(iMainView& view, ControlId id) {
    if (id == ids::kBackupSettings) {
        backup(view);
        return true;
    }
    if (id == ids::kRestoreSettings) {
        restore(view);
        return true;
    }
    return false;
}

// The snapshot comes from the window copy, the system UTC clock and the port list's text;
// cancelling the file dialog gives an empty path and returns without a message.
void SettingsBackup::backup(iMainView& view) {
    workbench::SettingsSnapshot snapshot;
    snapshot.info = model_.windowCopy.deviceInfo;
    snapshot.settings = model_.windowCopy.encoderSettings;
    const sys::UtcTime now = sys::systemUtcClock().now();
    snapshot.savedUtc =
        workbench::utcTimestampText(now.year, now.month, now.day, now.hour, now.minute, now.second);
    snapshot.port = view.text(ids::kPortList);
    const std::string path = view.chooseFileToSave(kSuggestedFileName);
    if (path.empty()) return;
    std::string error;
    if (!sys::replaceFile(path, workbench::settingsToJson(snapshot), error)) {
        view.showMessage("The settings could not be saved: " + error);
        return;
    }
    view.showMessage("Settings saved to " + path + ".");
}

void SettingsBackup::restore(iMainView& view) {
    if (awaitingReadBack_) {
        view.showMessage("A restore is still waiting for the controller's settings to be read back.");
        return;
    }
    const std::string path = view.chooseFileToOpen();
    if (path.empty()) return;
    std::string text, error;
    // Files above 1 MiB, or any read result other than Ok, are refused before parsing.
    if (sys::readRegularFile(path, kMaxSettingsFileBytes, text, error) != sys::FileReadResult::Ok) {
        view.showMessage("Settings file refused: " + error);
        return;
    }
    workbench::SettingsFileRead read = workbench::settingsFromJson(text);
    if (!read.snapshot) {
        view.showMessage("Settings file refused: " + path + ": " + read.error);
        return;
    }
    const DeviceInfo& info = model_.windowCopy.deviceInfo;
    const EncoderSettings& settings = model_.windowCopy.encoderSettings;
    if (const std::string problem = workbench::incompatibility(*read.snapshot, info); !problem.empty()) {
        view.showMessage("Settings file refused: " + problem);
        return;
    }
    // differences also lists settings that cannot be written; the plan holds only the writes, so
    // an empty plan can still come with differences to report.
    const auto differences = workbench::compareSettings(*read.snapshot, info, settings);
    const workbench::RestorePlan plan = workbench::planRestore(*read.snapshot, info, settings);
    if (plan.empty()) {
        std::string message =
            "Nothing to write: the controller's writable settings are those of the file (saved " +
            read.snapshot->savedUtc + ").";
        if (!differences.empty()) message += "\nOther differences:" + differenceLines(differences);
        view.showMessage(message);
        return;
    }
    const std::string question =
        "Settings file saved " + read.snapshot->savedUtc + " on " + read.snapshot->port +
        ".\nDifferences between the file and the controller:" + differenceLines(differences) +
        "\n\nWrite the file's encoder format, calibration and motor reverse flags "
        "where they differ?";
    // Any answer other than the first choice, Write, ends the restore with nothing sent.
    if (view.askChoice(question, "Write", "Cancel") != 0) return;
    // The question is modal, so the connection may have closed meanwhile and enable will have
    // cleared connected_.
    if (!connected_) {
        view.showMessage("The connection closed while the question was open: nothing was written.");
        return;
    }

    // The format goes first: the calibration's offsets are counts in that format.
    if (plan.format) {
        // The format is sent as the eight bytes wireOrder produces, in order.
        const EncoderWireFormat w = wireOrder(*plan.format);
        link_.writeEncoderFormat(w.bytes[0], w.bytes[1], w.bytes[2], w.bytes[3], w.bytes[4], w.bytes[5],
                                 w.bytes[6], w.bytes[7]);
    }
    if (plan.motorReverse) link_.setMotorReverse(*plan.motorReverse, info.motorReverseCompanion);
    if (plan.calibration) {
        link_.writeEncoderCalibration(plan.calibration->reverseFlags, plan.calibration->raOffset,
                                      plan.calibration->decOffset);
    }
    // The snapshot is stored before readSettings so the read-back finds it; read.snapshot is left
    // moved-from.
    awaitingReadBack_ = std::move(*read.snapshot);
    link_.readSettings();
}

void SettingsBackup::onStatus(iMainView& view, int32_t code) {
    const auto status = static_cast<StatusCode>(static_cast<uint16_t>(code));
    // Ignored unless a restore awaits its read-back and the status is one of the two connection
    // errors; otherwise the pending restore stays.
    if (!awaitingReadBack_ ||
        (status != StatusCode::ErrorCommunication && status != StatusCode::ErrorNotConnectedYet)) {
        return;
    }
    awaitingReadBack_.reset();
    view.showMessage(
        "The settings could not be read back to verify the restore. Read them with a new connection, or "
        "restore "
        "the file again.");
}

void SettingsBackup::onSettingsRead(iMainView& view) {
    if (!awaitingReadBack_) return;
    // Moved out and reset first, so a later read-back is not treated as a verification again.
    const workbench::SettingsSnapshot file = std::move(*awaitingReadBack_);
    awaitingReadBack_.reset();
    showWrittenSettings(view);
    // Only writable differences count here; settings that cannot be written may still differ
    // without failing the check.
    const auto left = workbench::writableDifferences(
        workbench::compareSettings(file, model_.windowCopy.deviceInfo, model_.windowCopy.encoderSettings));
    if (!left.empty()) {
        view.showMessage(
            "The settings were written, but the controller read back still differs from the file:" +
            differenceLines(left));
        return;
    }
    // Storing happens only on the first choice, Store.
    if (view.askChoice("Settings restored and verified.\n\nStore them in the controller's permanent memory?",
                       "Store", "Not now") == 0) {
        link_.storeSettings();
    }
}

// The writable settings as read back, where the main window shows them.
void SettingsBackup::showWrittenSettings(iMainView& view) {
    // Shows the read-back values in the main window's fields; a motor reverse mask of 0x02, for
    // example, leaves RA unchecked and checks Dec.
    const DeviceInfo& info = model_.windowCopy.deviceInfo;
    const EncoderSettings& settings = model_.windowCopy.encoderSettings;
    view.setText(ids::kRaBitsPerRev, decimalText(settings.format.raBitsPerRev));
    view.setText(ids::kDecBitsPerRev, decimalText(settings.format.decBitsPerRev));
    view.setChecked(ids::kRaReverseMotor, (info.motorReverse & kRaBit) != 0);
    view.setChecked(ids::kDecReverseMotor, (info.motorReverse & kDecBit) != 0);
    view.setText(ids::kRaOffset, decimalText(settings.calibration.raOffset));
    view.setText(ids::kDecOffset, decimalText(settings.calibration.decOffset));
    view.setChecked(ids::kRaReverseEncoder, (settings.calibration.reverseFlags & kRaBit) != 0);
    view.setChecked(ids::kDecReverseEncoder, (settings.calibration.reverseFlags & kDecBit) != 0);
}

}  // namespace qv2::ui
