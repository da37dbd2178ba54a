// The logic of the live monitor panel (control_ids.h, monitor_panel): "Monitor" keeps the link
// reading the encoders at the chosen rate, optionally with the motor position counters; each
// reading is analysed (workbench/monitor_analysis.h) and kept in a bounded history, and the
// fields show for both axes the count, arcseconds, angle, measured and expected rate, the
// jumps flagged, and the motor's angle and drive error where the controller reports them.
// "Pause" holds the fields and the plot still while readings keep being recorded; "Clear"
// forgets the run; "Export CSV..." writes the history to a file the operator chooses.
//
// The plot is no control: the face reads history() and redraws when plotChangeCount() moved.
// The monitor can only be switched on while connected, and is off once the port closes.
//
// Owned and driven by DlgMain on the window thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/app_model.h"
#include "model/interfaces.h"
#include "ui/view.h"
#include "workbench/monitor_analysis.h"
#include "workbench/monitor_history.h"

namespace qv2::ui {

class MonitorPanel {
public:
    struct RateChoice {
        const char* text;
        int32_t intervalMs;  // setMonitor's interval; 0: as fast as the line allows
    };
    // In list order.
    static constexpr std::array<RateChoice, 4> kRateChoices = {{
        {"As fast as possible", 0},
        {"10 per second", 100},
        {"4 per second", 250},
        {"1 per second", 1000},
    }};
    static constexpr const char* kSuggestedFileName = "qv2-encoder-monitor.csv";

    MonitorPanel(iQV2Control& link, const AppModel& model) : link_(link), model_(model) {}

    void initialise(iMainView& view);
    void detach() { view_ = nullptr; }
    // True for the panel's own commands.
    bool onCommand(ControlId id);
    void onSamples(const MonitorSample* samples, size_t count, uint32_t dropped);
    void onConnected();
    void onPortClosed();
    // While the format assistant runs, the link's monitor is the assistant's: the switch, rate
    // and motor choice wait, so that what the assistant gives back at its end is what they show.
    void setHeldByAssistant(bool held);

    bool running() const { return running_; }
    // The interval the rate control names (setMonitor's milliseconds).
    int32_t chosenInterval() const;
    bool paused() const { return paused_; }
    const workbench::MonitorHistory& history() const { return history_; }
    // Moves when the plot should show something new; stands still while paused.
    uint64_t plotChangeCount() const { return plotChangeCount_; }
    // Jumps flagged per axis in this run.
    uint32_t raJumps() const { return raJumps_; }
    uint32_t decJumps() const { return decJumps_; }

    // How the fields write the numbers.
    static std::string rateText(double arcsecPerSecond);
    static std::string expectedRateText(double arcsecPerSecond);
    static std::string arcsecText(double arcsec);

private:
    void switchOn();
    void switchOff();
    void sendMonitorSettings();
    void exportCsv();
    void clear();
    void showLatest();
    void showAxis(const workbench::MonitorAxisPoint& axis, uint32_t jumps, double lastJump, int axisBase);
    void clearFields();
    void enableSwitches();

    iQV2Control& link_;
    const AppModel& model_;
    iMainView* view_ = nullptr;
    workbench::MonitorAnalysis analysis_;
    workbench::MonitorHistory history_;
    bool connected_ = false;
    bool running_ = false;
    bool paused_ = false;
    bool heldByAssistant_ = false;
    uint64_t plotChangeCount_ = 0;
    uint32_t raJumps_ = 0;
    uint32_t decJumps_ = 0;
    double raLastJump_ = 0.0;
    double decLastJump_ = 0.0;
    uint32_t raMicrosteps_ = 0;
    uint32_t decMicrosteps_ = 0;
};

}  // namespace qv2::ui
