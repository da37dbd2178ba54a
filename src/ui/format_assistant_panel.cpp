/*
 * Connects the format assistant's controls to a workbench::FormatSearch. Start checks the speed
 * and extra-bit fields, builds a setup from the window's copy of the controller data, and starts
 * the run. The link's samples, statuses, clock ticks and connection changes go straight to the
 * search. The search reports progress and its final ranking back through the listener overrides
 * into the status text and results list. updateButtons runs after every change of connection or
 * run state, so the controls follow it. A format written by "Apply best" waits until the main
 * window takes it with takeAppliedFormat.
 */
#include "ui/format_assistant_panel.h"

#include <cstdio>
#include <vector>

namespace qv2::ui {
namespace {

namespace ids = format_assistant;

// start compares the selected text with the second entry to choose Dec, so the order of these
// entries matters.
const std::vector<std::string> kAxes = {"RA", "Dec"};

// Accepts one or two digits, with no sign or blanks, worth 0 to 31. For example, "7", "07" and
// "31" pass, while "32", "007" and " 5" fail. speed is written only on success.
bool parseSpeed(const std::string& text, int32_t& speed) {
    if (text.empty() || text.size() > 2) return false;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 31) return false;
    speed = value;
    return true;
}

}  // namespace

void FormatAssistantPanel::initialise(iView& view) {
    // Keeping the view lets later commands and search callbacks reach the controls. Before this
    // call, onCommand claims no id and updateButtons does nothing.
    view_ = &view;
    view.setEntries(ids::kAxis, kAxes);
    view.selectEntry(ids::kAxis, 0);
    view.setText(ids::kSpeed, std::to_string(kDefaultSpeed));
    view.setText(ids::kExtraBits, "");
    view.setEntries(ids::kResults, {});
    view.setText(ids::kRunStatus, "Connect, then Start: the axis moves slowly while formats are tried.");
    updateButtons();
}

bool FormatAssistantPanel::onCommand(ControlId id) {
    // Before initialise or after detachView, no command counts as the panel's.
    if (view_ == nullptr) return false;
    switch (id) {
        case ids::kStart:
            start();
            return true;
        case ids::kCancel:
            search_.cancel();
            updateButtons();
            return true;
        case ids::kApplyBest:
            applyBest();
            return true;
        default:
            return false;
    }
}

void FormatAssistantPanel::start() {
    // A Start while disconnected or already running is ignored silently rather than reported.
    if (!connected_ || search_.running()) return;
    int32_t speed = 0;
    if (!parseSpeed(view_->text(ids::kSpeed), speed)) {
        view_->reportInvalidInput(ids::kSpeed, "The speed must be a speed index from 0 to 31.");
        return;
    }
    std::string error;
    const auto extra = workbench::parseBitCounts(view_->text(ids::kExtraBits), error);
    if (!extra) {
        view_->reportInvalidInput(ids::kExtraBits, error);
        return;
    }
    const ControllerData& data = model_.windowCopy;
    workbench::FormatSearchSetup setup;
    // Any selection text other than "Dec" runs the search on RA.
    setup.axis = view_->text(ids::kAxis) == kAxes[1] ? workbench::SearchAxis::Dec : workbench::SearchAxis::Ra;
    setup.direction = setup.axis == workbench::SearchAxis::Ra ? kWest : kNorth;
    setup.speedIndex = speed;
    setup.original = data.encoderSettings.format;
    setup.encoderReverseFlags = data.encoderSettings.calibration.reverseFlags;
    setup.device = data.deviceInfo;
    // The candidates are derived from the chosen axis' part of the present format, widened by the
    // parsed extra bit counts.
    setup.candidates = workbench::candidateFormats(workbench::axisPart(setup.original, setup.axis), *extra);
    // The monitor setting from setMonitorToRestore travels with the setup. The default interval of
    // -1 means off.
    setup.monitorIntervalMs = monitorIntervalMs_;
    setup.monitorWithAxisPositions = monitorWithAxisPositions_;
    // Old results are cleared even when start then fails; in that case the failure text replaces
    // the run status.
    view_->setEntries(ids::kResults, {});
    if (!search_.start(setup, error)) view_->setText(ids::kRunStatus, error);
    updateButtons();
}

void FormatAssistantPanel::applyBest() {
    if (!search_.canApplyBest()) return;
    const EncoderFormat present = model_.windowCopy.encoderSettings.format;
    // applied_ is set only when applyBest reports success, from the same present format. A second
    // apply before takeAppliedFormat replaces the first.
    if (search_.applyBest(present)) applied_ = search_.bestFormat(present);
    updateButtons();
}

// Hands the applied format out once; later calls return nothing until another successful Apply
// best.
std::optional<EncoderFormat> FormatAssistantPanel::takeAppliedFormat() {
    std::optional<EncoderFormat> applied = applied_;
    applied_.reset();
    return applied;
}

void FormatAssistantPanel::onMonitorSamples(const MonitorSample* samples, size_t count) {
    search_.onMonitorSamples(samples, count);
}

void FormatAssistantPanel::onClockTick(int64_t nowMicros) {
    search_.onTick(nowMicros);
}

void FormatAssistantPanel::onStatus(int32_t code) {
    search_.onStatus(code);
}

void FormatAssistantPanel::onPortClosed() {
    connected_ = false;
    search_.onPortClosed();
    updateButtons();
}

void FormatAssistantPanel::onConnected() {
    connected_ = true;
    // The search receives the refreshed encoder settings, which is why this must run after
    // AppModel has updated windowCopy.
    search_.onConnected(model_.windowCopy.encoderSettings);
    updateButtons();
}

void FormatAssistantPanel::updateButtons() {
    if (view_ == nullptr) return;
    const bool running = search_.running();
    // Start also stays disabled while the search still has a restore pending after a run.
    view_->setEnabled(ids::kStart, connected_ && !running && !search_.restorePending());
    view_->setEnabled(ids::kCancel, running);
    view_->setEnabled(ids::kApplyBest, connected_ && search_.canApplyBest());
    view_->setEnabled(ids::kAxis, !running);
    view_->setEnabled(ids::kSpeed, !running);
    view_->setEnabled(ids::kExtraBits, !running);
}

std::string FormatAssistantPanel::resultEntry(int rank, const workbench::RankedFormat& ranked) {
    char text[96];
    // The 96-byte buffer cuts off longer text rather than overflowing. An example entry is "1.
    // <coding> <counts>  score 42".
    std::snprintf(text, sizeof text, "%d. %s %s  score %d", rank,
                  workbench::codingText(ranked.format.flags).c_str(),
                  workbench::bitCountsText(ranked.format).c_str(), ranked.score.score);
    return text;
}

void FormatAssistantPanel::onSearchProgress(std::string_view text) {
    if (view_ != nullptr) view_->setText(ids::kRunStatus, text);
}

// The kind of end is not used: the ranking is listed the same way however the run ended.
void FormatAssistantPanel::onSearchFinished(workbench::SearchEnd,
                                            std::span<const workbench::RankedFormat> ranking) {
    if (view_ == nullptr) return;
    std::vector<std::string> entries;
    int rank = 0;
    // Ranks start at 1 and follow the order the search gives.
    for (const workbench::RankedFormat& r : ranking) entries.push_back(resultEntry(++rank, r));
    view_->setEntries(ids::kResults, entries);
    updateButtons();
}

}  // namespace qv2::ui
