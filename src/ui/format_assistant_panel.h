// The format assistant panel: for one axis, with the operator's consent (Start is that
// consent), moves the axis slowly, tries candidate encoder data formats under the monitor,
// shows their ranking, and writes the best only on "Apply best" (never stored). The run itself
// is a workbench::FormatSearch; this class turns the panel's controls into its setup and its
// news into the controls.
//
// Owned and driven by DlgMain on the window thread: commands from onCommand(), the link's news
// as DlgMain receives them, and the clock from onClockTick().
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/app_model.h"
#include "model/interfaces.h"
#include "ui/view.h"
#include "workbench/format_search.h"

namespace qv2::ui {

class FormatAssistantPanel final : private workbench::iFormatSearchListener {
public:
    static constexpr int32_t kDefaultSpeed = workbench::FormatSearch::kDefaultSpeedIndex;

    FormatAssistantPanel(iQV2Control& link, AppModel& model)
        : link_(link), model_(model), search_(link, *this) {}

    void initialise(iView& view);
    void detachView() { view_ = nullptr; }
    // True for the panel's own commands.
    bool onCommand(ControlId id);

    void onMonitorSamples(const MonitorSample* samples, size_t count);
    void onClockTick(int64_t nowMicros);
    void onStatus(int32_t code);
    void onPortClosed();
    // After AppModel has refreshed windowCopy.
    void onConnected();

    // The monitor setting to put back after a run (setMonitor's arguments; -1: off), told
    // before Start by the owner of the monitor's controls.
    void setMonitorToRestore(int32_t intervalMs, int32_t withAxisPositions) {
        monitorIntervalMs_ = intervalMs;
        monitorWithAxisPositions_ = withAxisPositions;
    }

    // A run holds the link's monitor.
    bool running() const { return search_.running(); }

    // The format "Apply best" wrote since the last call, for the main window's fields.
    std::optional<EncoderFormat> takeAppliedFormat();

    static std::string resultEntry(int rank, const workbench::RankedFormat& ranked);

private:
    void start();
    void applyBest();
    void updateButtons();
    void onSearchProgress(std::string_view text) override;
    void onSearchFinished(workbench::SearchEnd end,
                          std::span<const workbench::RankedFormat> ranking) override;

    iQV2Control& link_;
    AppModel& model_;
    workbench::FormatSearch search_;
    iView* view_ = nullptr;
    bool connected_ = false;
    std::optional<EncoderFormat> applied_;
    int32_t monitorIntervalMs_ = -1;
    int32_t monitorWithAxisPositions_ = 0;
};

}  // namespace qv2::ui
