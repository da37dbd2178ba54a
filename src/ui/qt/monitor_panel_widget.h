// The live monitor panel as Qt widgets: the switch, rate, motor, pause, clear and export
// controls, the per-axis fields, and a QtCharts plot of both axes' angle change against time
// with the flagged jumps marked and, where reported, the drive error. The widgets are bound to
// the panel's ids (control_ids.h, monitor_panel) by the main window; the plot reads the
// logic's history and redraws at most kRedrawsPerSecond times a second, only when it changed.
// Hidden until the operator presses "Monitor". GUI thread only.
#pragma once

#include <QGroupBox>
#include <cstdint>
#include <functional>

#include "ui/control_ids.h"
#include "ui/monitor_panel.h"

class QAbstractButton;
class QComboBox;
class QTimer;

namespace qv2::ui::qt {

class MonitorPlot;

class MonitorPanelWidget : public QGroupBox {
public:
    static constexpr int kRedrawsPerSecond = 20;
    using Bind = std::function<void(ControlId, QWidget*)>;
    using BindButton = std::function<void(ControlId, QAbstractButton*)>;

    MonitorPanelWidget(const MonitorPanel& logic, const Bind& bind, const BindButton& bindButton,
                       QWidget* parent = nullptr);

    QComboBox* rateList() const { return rate_; }
    // Points the plot holds now (both axes' lines).
    qsizetype plottedPoints() const;

private:
    const MonitorPanel& logic_;
    QComboBox* rate_;
    MonitorPlot* plot_;
    QTimer* redraw_;
};

}  // namespace qv2::ui::qt
