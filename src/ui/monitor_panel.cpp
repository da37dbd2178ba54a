/*
 * Runs the live monitor panel. switchOn asks the link for encoder readings, and onSamples passes
 * each reading through MonitorAnalysis into the history and counts flagged jumps. showLatest then
 * writes the newest point into the per-axis fields, addressed as a first id per axis plus a fixed
 * offset. The connection, the assistant's hold and running_ decide which switches are enabled and
 * whether readings are kept. plotChangeCount_ moves whenever the plot has something new to draw.
 */
#include "ui/monitor_panel.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "sys/regular_file.h"
#include "text/number_text.h"
#include "ui/input_text.h"
#include "workbench/monitor_csv.h"

namespace qv2::ui {

namespace {

namespace ids = monitor_panel;

// Each axis's eight fields have consecutive ids starting at its base, so base plus one of the
// offsets below names a field; kFieldsPerAxis must equal the number of offsets.
constexpr int kRaBase = ids::kRaCount;
constexpr int kDecBase = ids::kDecCount;
// Offsets from an axis' first field id.
constexpr int kCount = 0, kArcsec = 1, kAngle = 2, kRate = 3, kExpected = 4, kJumps = 5, kMotorAngle = 6,
              kDriveError = 7;
constexpr int kFieldsPerAxis = 8;
// Readings per second are counted over the last this many readings.
constexpr size_t kPaceReadings = 50;

// Formats value with the given printf format; snprintf truncates to the buffer rather than writing
// past it.
std::string fixedText(double value, const char* format) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Signed degrees:minutes:seconds of any angle in arcseconds, past a turn or below zero.
std::string signedDmsText(double arcsec) {
    // Rounded to whole arcseconds and clamped to ±2147483647, so the cast to int32_t for formatDms
    // cannot overflow.
    const double rounded = std::round(arcsec);
    const double clamped = std::fmax(std::fmin(rounded, 2147483647.0), -2147483647.0);
    char text[32];
    formatDms(text, sizeof text, 0, static_cast<int32_t>(clamped), ':', ':');
    return text;
}

}  // namespace

std::string MonitorPanel::rateText(double arcsecPerSecond) {
    if (std::isnan(arcsecPerSecond)) return "";
    // A NaN rate leaves the field empty. Adding 0.0 turns -0.0 into +0.0, so a zero rate is not
    // printed with a minus sign; 15.041 gives +15.04"/s.
    return fixedText(arcsecPerSecond + 0.0, "%+.2f\"/s");
}

std::string MonitorPanel::expectedRateText(double arcsecPerSecond) {
    // Unknown only during a goto or flip: the controller chooses its own speeds then.
    if (std::isnan(arcsecPerSecond)) return "unknown (goto)";
    return rateText(arcsecPerSecond);
}

std::string MonitorPanel::arcsecText(double arcsec) {
    if (std::isnan(arcsec)) return "";
    return fixedText(arcsec + 0.0, "%+.1f\"");
}

void MonitorPanel::initialise(iMainView& view) {
    view_ = &view;
    std::vector<std::string> entries;
    for (const RateChoice& choice : kRateChoices) entries.emplace_back(choice.text);
    view.setEntries(ids::kRate, entries);
    // Starts on the first choice, as fast as possible, with every switch off.
    view.selectEntry(ids::kRate, 0);
    view.setChecked(ids::kMonitorOn, false);
    view.setChecked(ids::kWithMotor, false);
    view.setChecked(ids::kPause, false);
    // connected_ is still false here, so the Monitor switch starts disabled.
    enableSwitches();
    clearFields();
}

void MonitorPanel::onConnected() {
    connected_ = true;
    enableSwitches();
}

void MonitorPanel::setHeldByAssistant(bool held) {
    if (held == heldByAssistant_) return;
    heldByAssistant_ = held;
    enableSwitches();
}

void MonitorPanel::enableSwitches() {
    if (view_ == nullptr) return;
    // Monitor needs a connection and no assistant hold. Rate and motor choice only need the hold
    // to be off, so they can be set before connecting.
    view_->setEnabled(ids::kMonitorOn, connected_ && !heldByAssistant_);
    view_->setEnabled(ids::kRate, !heldByAssistant_);
    view_->setEnabled(ids::kWithMotor, !heldByAssistant_);
}

// The link stops asking once its port is closed; the switch says so.
void MonitorPanel::onPortClosed() {
    connected_ = false;
    running_ = false;
    if (view_ == nullptr) return;
    view_->setChecked(ids::kMonitorOn, false);
    enableSwitches();
}

bool MonitorPanel::onCommand(ControlId id) {
    if (view_ == nullptr) return false;
    switch (id) {
        case ids::kMonitorOn:
        case ids::kRate:
        case ids::kWithMotor:
            // While the assistant holds the monitor, a click on these controls is consumed: the
            // Monitor switch is put back to running_ and nothing reaches the link.
            if (!heldByAssistant_) break;
            view_->setChecked(ids::kMonitorOn, running_);  // a click that slipped through changes nothing
            return true;
        default:
            break;
    }
    switch (id) {
        case ids::kMonitorOn:
            if (view_->isChecked(ids::kMonitorOn)) {
                switchOn();
            } else {
                switchOff();
            }
            return true;
        case ids::kRate:
        case ids::kWithMotor:
            // A new rate or motor choice is sent at once only while running; otherwise the next
            // switchOn sends it.
            if (running_) sendMonitorSettings();
            return true;
        case ids::kPause:
            paused_ = view_->isChecked(ids::kPause);
            // Leaving pause catches the fields and the plot up with the readings recorded
            // meanwhile.
            if (!paused_) {
                ++plotChangeCount_;
                showLatest();
            }
            return true;
        case ids::kClear:
            clear();
            return true;
        case ids::kExportCsv:
            exportCsv();
            return true;
        // Consumed as the panel's own command, with nothing to do here.
        case ids::kShowMonitor:
            return true;
        default:
            return false;
    }
}

void MonitorPanel::switchOn() {
    if (!connected_) {
        // Nothing to read: the link would only answer "Not connected yet".
        view_->setChecked(ids::kMonitorOn, false);
        return;
    }
    // Returning keeps the current run and its history instead of clearing them.
    if (running_) return;
    running_ = true;
    // A new run: its times count from its first reading, with the drive as read at connecting.
    const DeviceInfo& info = model_.windowCopy.deviceInfo;
    raMicrosteps_ = info.raMicrosteps;
    decMicrosteps_ = info.decMicrosteps;
    analysis_.setDevice(info);
    analysis_.setEncoderReverse(model_.windowCopy.encoderSettings.calibration.reverseFlags);
    // Clearing comes before the link is asked for readings, so no reading of the new run lands in
    // the old history.
    clear();
    sendMonitorSettings();
}

void MonitorPanel::switchOff() {
    if (!running_) return;
    running_ = false;
    // Interval -1 with no motor counters is what this panel sends to stop the link's monitor.
    link_.setMonitor(-1, 0);
}

void MonitorPanel::sendMonitorSettings() {
    link_.setMonitor(chosenInterval(), view_->isChecked(ids::kWithMotor) ? 1 : 0);
}

int32_t MonitorPanel::chosenInterval() const {
    const std::string chosen = view_->text(ids::kRate);
    for (const RateChoice& choice : kRateChoices) {
        if (chosen == choice.text) return choice.intervalMs;
    }
    // A text that matches no choice falls back to the first, as fast as possible.
    return kRateChoices[0].intervalMs;
}

void MonitorPanel::clear() {
    analysis_.restart();
    history_.clear();
    raJumps_ = 0;
    decJumps_ = 0;
    // Moves even while paused, so a cleared plot is redrawn empty.
    ++plotChangeCount_;
    clearFields();
}

void MonitorPanel::onSamples(const MonitorSample* samples, size_t count, uint32_t dropped) {
    // Readings still under way when the monitor was switched off belong to no run.
    if (!running_) return;
    // Dropped readings are counted even when this batch holds none.
    history_.addDropped(dropped);
    for (size_t i = 0; i < count; ++i) {
        const workbench::MonitorPoint point = analysis_.add(samples[i]);
        history_.add(point);
        if (point.ra.jump) {
            ++raJumps_;
            raLastJump_ = point.ra.jumpSize;
        }
        if (point.dec.jump) {
            ++decJumps_;
            decLastJump_ = point.dec.jumpSize;
        }
    }
    // While paused, readings are kept but neither the fields nor plotChangeCount_ move. An empty
    // batch leaves nothing new to show.
    if (paused_ || count == 0) return;
    ++plotChangeCount_;
    showLatest();
}

void MonitorPanel::clearFields() {
    if (view_ == nullptr) return;
    for (const int base : {kRaBase, kDecBase}) {
        for (int field = 0; field < kFieldsPerAxis; ++field) view_->setText(base + field, "");
    }
    view_->setText(ids::kReadings, "No readings");
}

void MonitorPanel::showLatest() {
    if (view_ == nullptr || history_.empty()) return;
    const workbench::MonitorPoint& latest = history_.latest();
    showAxis(latest.ra, raJumps_, raLastJump_, kRaBase);
    showAxis(latest.dec, decJumps_, decLastJump_, kDecBase);

    std::string readings = std::to_string(history_.readings()) + " readings";
    const size_t held = history_.recentSize();
    if (held >= 2) {
        // The pace is measured over at most the last kPaceReadings points, and span points enclose
        // span - 1 intervals. With 120 held, span is 50 and from is recent(70); 4.9 seconds
        // between them give 49 / 4.9 = 10.0 per second.
        const size_t span = held < kPaceReadings ? held : kPaceReadings;
        const workbench::MonitorPoint& from = history_.recent(held - span);
        const double seconds = latest.seconds - from.seconds;
        // A zero or negative time span shows no pace rather than dividing by it.
        if (seconds > 0)
            readings += ", " + fixedText(static_cast<double>(span - 1) / seconds, "%.1f") + " per second";
    }
    if (history_.dropped() > 0)
        readings += ", " + std::to_string(history_.dropped()) + " not shown (window behind)";
    view_->setText(ids::kReadings, readings);
}

void MonitorPanel::showAxis(const workbench::MonitorAxisPoint& axis, uint32_t jumps, double lastJump,
                            int base) {
    view_->setText(base + kCount, decimalText(axis.count));
    view_->setText(base + kArcsec, decimalText(axis.arcsec));
    view_->setText(base + kAngle, dmsText(axis.arcsec));
    view_->setText(base + kRate, rateText(axis.rate));
    view_->setText(base + kExpected, expectedRateText(axis.expectedRate));
    view_->setText(base + kJumps,
                   jumps == 0 ? "none" : std::to_string(jumps) + ", last " + arcsecText(lastJump));
    // The base id tells which axis's microstep count applies.
    const uint32_t microsteps = base == kRaBase ? raMicrosteps_ : decMicrosteps_;
    if (axis.hasMotor && microsteps != 0) {
        // 1296000 arcseconds make a full turn, so the microstep count is taken per turn. With
        // 2592000 microsteps, position 1296000 gives 648000 arcseconds, which is half a turn.
        view_->setText(base + kMotorAngle,
                       signedDmsText(static_cast<double>(axis.axisPosition) * 1296000.0 / microsteps));
        view_->setText(base + kDriveError, arcsecText(axis.driveError));
    } else {
        // Without a known microstep count the raw counter is shown; without motor data both fields
        // stay empty.
        view_->setText(base + kMotorAngle,
                       axis.hasMotor ? std::to_string(axis.axisPosition) + " microsteps" : "");
        view_->setText(base + kDriveError, "");
    }
}

void MonitorPanel::exportCsv() {
    // With no readings the operator is told so, and no file dialog opens.
    if (history_.empty()) {
        view_->showMessage("There are no monitor readings to export.");
        return;
    }
    const std::string path = view_->chooseFileToSave(kSuggestedFileName);
    // An empty path means the save dialog was cancelled.
    if (path.empty()) return;
    std::string error;
    if (!sys::replaceFile(path, workbench::monitorCsv(history_), error))
        view_->showMessage("The monitor readings were not saved. " + error);
}

}  // namespace qv2::ui
