/*
 * Backs up the controller's settings to a JSON settings file and restores them from one.
 * backupSettings snapshots the device info and encoder settings held in the session's data, stamps
 * them with the current UTC time and the port, and replaces the file. restoreSettings loads and
 * checks the file, compares it with the controller and sends only the planned writes through
 * sendWrites. It then reads the settings back to verify them, and stores them permanently only
 * when they verified and --store was given. stepFailed turns each failed link step into an exit
 * status and a message.
 */
#include "cli/settings_commands.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/commands.h"
#include "model/status.h"
#include "sys/regular_file.h"
#include "sys/utc_clock.h"

namespace qv2::cli {

namespace {

using workbench::SettingsDifference;
using workbench::SettingsSnapshot;

// A settings file is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxSettingsFileBytes = 1 << 20;

// Done gives kExitOk. A timeout or an interrupt prints a message naming `what` and returns its own
// status. Failed prints nothing here and falls through to kExitFailed.
int stepFailed(StepEnd end, const char* what) {
    switch (end) {
        case StepEnd::Done:
            return kExitOk;
        case StepEnd::Failed:
            break;
        case StepEnd::TimedOut:
            std::fprintf(stderr, "qv2-encoder-cli: %s: the controller did not answer in time\n", what);
            return kExitNoAnswer;
        case StepEnd::Interrupted:
            std::fprintf(stderr, "qv2-encoder-cli: %s: interrupted\n", what);
            return kExitInterrupted;
    }
    return kExitFailed;
}

// Written to standard error so that standard output carries only the result; a field that is not
// writable is marked, since a restore will leave it different.
void printDifferences(const char* heading, const std::vector<SettingsDifference>& differences) {
    std::fprintf(stderr, "%s\n", heading);
    for (const SettingsDifference& d : differences) {
        std::fprintf(stderr, "  %-32s file %s, controller %s%s\n", d.field.c_str(), d.fileValue.c_str(),
                     d.controllerValue.c_str(), d.writable ? "" : " (not writable)");
    }
}

// One object per difference; an empty list gives an empty JSON array, not null, so
// "still_different" is always a list.
nlohmann::json differencesJson(const std::vector<SettingsDifference>& differences) {
    nlohmann::json list = nlohmann::json::array();
    for (const SettingsDifference& d : differences) {
        list.push_back({{"field", d.field},
                        {"file", d.fileValue},
                        {"controller", d.controllerValue},
                        {"writable", d.writable}});
    }
    return list;
}

// The format goes first: the calibration's offsets are counts in that format. The
// calibration write is answered, so its reply also tells that the line carries the writes.
int sendWrites(CommandContext& context, const workbench::RestorePlan& plan) {
    iQV2Control& link = context.session.link();
    if (plan.format) {
        const EncoderWireFormat w = wireOrder(*plan.format);
        link.writeEncoderFormat(w.bytes[0], w.bytes[1], w.bytes[2], w.bytes[3], w.bytes[4], w.bytes[5],
                                w.bytes[6], w.bytes[7]);
    }
    if (plan.motorReverse) {
        link.setMotorReverse(*plan.motorReverse, context.session.data().deviceInfo.motorReverseCompanion);
    }
    if (plan.calibration) {
        link.writeEncoderCalibration(plan.calibration->reverseFlags, plan.calibration->raOffset,
                                     plan.calibration->decOffset);
        // Without a calibration in the plan nothing is awaited here; the read-back in
        // restoreSettings is then what checks the other writes.
        const StepEnd written =
            context.session.waitForStatus(StatusCode::CalibrationUpdated, context.stepTimeout);
        if (written != StepEnd::Done) return stepFailed(written, "writing the calibration");
    }
    return kExitOk;
}

}  // namespace

// The read error is passed on as readRegularFile worded it, while a parse error gets the path in
// front. On either failure `snapshot` is left as it was.
bool loadSettingsFile(const std::string& path, SettingsSnapshot& snapshot, std::string& error) {
    std::string text;
    if (sys::readRegularFile(path, kMaxSettingsFileBytes, text, error) != sys::FileReadResult::Ok)
        return false;
    workbench::SettingsFileRead read = workbench::settingsFromJson(text);
    if (!read.snapshot) {
        error = path + ": " + read.error;
        return false;
    }
    snapshot = std::move(*read.snapshot);
    return true;
}

int backupSettings(CommandContext& context) {
    SettingsSnapshot snapshot;
    snapshot.info = context.session.data().deviceInfo;
    snapshot.settings = context.session.data().encoderSettings;
    // The clock is read once, so the time in the file and the time in the printed result are the
    // same.
    const sys::UtcTime now = sys::systemUtcClock().now();
    snapshot.savedUtc =
        workbench::utcTimestampText(now.year, now.month, now.day, now.hour, now.minute, now.second);
    snapshot.port = context.line.port;
    std::string error;
    // On failure nothing goes to standard output, only the message on standard error.
    if (!sys::replaceFile(context.line.settingsFile, workbench::settingsToJson(snapshot), error)) {
        std::fprintf(stderr, "qv2-encoder-cli: cannot save the settings: %s\n", error.c_str());
        return kExitFailed;
    }
    context.out.result(JsonObject()
                           .field("command", "backup")
                           .field("file", context.line.settingsFile)
                           .field("saved_utc", snapshot.savedUtc),
                       "Settings saved to " + context.line.settingsFile + ".");
    return kExitOk;
}

int restoreSettings(CommandContext& context) {
    SettingsSnapshot file;
    std::string error;
    if (!loadSettingsFile(context.line.settingsFile, file, error)) {
        std::fprintf(stderr, "qv2-encoder-cli: settings file refused: %s\n", error.c_str());
        return kExitFailed;
    }
    const ControllerData& controller = context.session.data();
    // A non-empty text refuses the file before anything is compared or sent to the controller.
    if (const std::string problem = workbench::incompatibility(file, controller.deviceInfo);
        !problem.empty()) {
        std::fprintf(stderr, "qv2-encoder-cli: settings file refused: %s\n", problem.c_str());
        return kExitFailed;
    }
    const auto differences =
        workbench::compareSettings(file, controller.deviceInfo, controller.encoderSettings);
    // The differences are only reported; the plan alone decides what sendWrites sends, and both
    // are computed from the same file and controller data.
    const workbench::RestorePlan plan =
        workbench::planRestore(file, controller.deviceInfo, controller.encoderSettings);
    nlohmann::json json = {{"command", "restore"},
                           {"file", context.line.settingsFile},
                           {"saved_utc", file.savedUtc},
                           {"differences", differencesJson(differences)},
                           {"written",
                            {{"format", bool(plan.format)},
                             {"calibration", bool(plan.calibration)},
                             {"motor_reverse", bool(plan.motorReverse)}}}};
    std::string text;
    if (differences.empty()) {
        std::fprintf(stderr, "The controller has the settings of the file (saved %s).\n",
                     file.savedUtc.c_str());
    } else {
        printDifferences("Differences between the file and the controller:", differences);
    }

    bool verified = true;
    if (plan.empty()) {
        text = "Nothing to write: the controller's writable settings are those of the file.";
    } else {
        if (const int status = sendWrites(context, plan); status != kExitOk) return status;
        // `controller` is a reference to the session's data, so the comparison below sees whatever
        // the read-back left there.
        context.session.link().readSettings();
        const StepEnd read = context.session.waitForSettingsRead(context.stepTimeout);
        if (read != StepEnd::Done) return stepFailed(read, "reading the settings back");
        // Only writable fields count against verification: a field that cannot be written may
        // still differ, and the restore is still called verified.
        const auto left = workbench::writableDifferences(
            workbench::compareSettings(file, controller.deviceInfo, controller.encoderSettings));
        verified = left.empty();
        json["still_different"] = differencesJson(left);
        if (verified) {
            text = "Settings written and verified.";
        } else {
            printDifferences("Read back, still different:", left);
            text = "Settings written, but the controller still differs from the file.";
        }
    }
    json["verified"] = verified;

    bool stored = false;
    // Storing is skipped when verification failed, so unverified settings are never made
    // permanent. The reminder is printed only when something was written and --store was not
    // given.
    if (verified && context.line.storeAfterRestore) {
        context.session.link().storeSettings();
        const StepEnd done = context.session.waitForStatus(StatusCode::ParametersStored, context.stepTimeout);
        if (done != StepEnd::Done) return stepFailed(done, "storing the settings");
        stored = true;
        text += " Stored in permanent memory.";
    } else if (verified && !plan.empty()) {
        std::fprintf(stderr,
                     "Use 'restore --store' or 'store' to keep this after the controller is switched off.\n");
    }
    json["stored"] = stored;
    // In JSON mode the whole object, differences included, is printed as one unindented line
    // instead of going through out.result; the replace handler substitutes bad bytes rather than
    // throwing.
    if (context.out.json()) {
        // The file name is the operator's bytes and need not be UTF-8.
        std::printf("%s\n", json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        context.out.result(JsonObject(), text);
    }
    // A restore that wrote but could not verify still prints its result, then returns kExitFailed.
    return verified ? kExitOk : kExitFailed;
}

}  // namespace qv2::cli
