/*
 * Builds the monitor panel's widgets and the chart view that plots the panel logic's history. The
 * constructor hands each control and field to the main window's bind callbacks under its panel id,
 * lays out a control row, a two-row field grid, a readings line and the plot, then starts a timer.
 * On each tick the timer compares the logic's plot change count with the one last drawn and calls
 * MonitorPlot::draw only when it moved. Each draw rebuilds every series from the whole history and
 * rescales the axes unless the operator has zoomed; the reset-zoom button clears the zoom and
 * redraws at once.
 */
#include "ui/qt/monitor_panel_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qv2::ui::qt {

namespace ids = monitor_panel;

// Both axes' angle change, their jumps, and the drive error, against seconds since the start.
class MonitorPlot : public QChartView {
public:
    // Four line series and one scatter series share one x axis and one y axis, all placed on a
    // fresh chart that then replaces the view's own.
    MonitorPlot() {
        auto* chart = new QChart;
        chart->legend()->setAlignment(Qt::AlignBottom);
        // Iterating reference wrappers binds each QLineSeries*& to a member pointer, so the
        // assignment sets ra_, dec_, raError_ and decError_ themselves.
        for (QLineSeries*& s : {std::ref(ra_), std::ref(dec_), std::ref(raError_), std::ref(decError_)})
            s = new QLineSeries;
        ra_->setName("RA change \"");
        dec_->setName("Dec change \"");
        raError_->setName("RA drive error \"");
        decError_->setName("Dec drive error \"");
        // Jumps are red dots of size 9 placed over the angle lines.
        jumps_ = new QScatterSeries;
        jumps_->setName("Jump");
        jumps_->setMarkerSize(9);
        jumps_->setColor(Qt::red);
        x_ = new QValueAxis;
        x_->setTitleText("seconds");
        y_ = new QValueAxis;
        y_->setTitleText("arcsec");
        chart->addAxis(x_, Qt::AlignBottom);
        chart->addAxis(y_, Qt::AlignLeft);
        // Each series is added to the chart before attachAxis, because a series can only be
        // attached to axes of the chart it belongs to.
        for (QXYSeries* s : std::initializer_list<QXYSeries*>{ra_, dec_, raError_, decError_, jumps_}) {
            chart->addSeries(s);
            s->attachAxis(x_);
            s->attachAxis(y_);
        }
        // setChart hands the view's own first, empty chart back without deleting it.
        QChart* const empty = this->chart();
        setChart(chart);
        delete empty;
        setRenderHint(QPainter::Antialiasing);
        // Dragging a rectangle zooms; once the chart is zoomed, draw keeps updating the data but
        // leaves the axis ranges alone.
        setRubberBand(QChartView::RectangleRubberBand);
    }

    // Rebuilds all five point lists from the history each call and replaces the series wholesale.
    // For example, long-term points at 0, 10 and 20 s are followed only by recent readings taken
    // after the 20 s point.
    void draw(const workbench::MonitorHistory& history) {
        QList<QPointF> ra, dec, raError, decError, jumps;
        // Capacity hint for the two angle lists: long-term points plus one bucket plus one;
        // appending past it still works.
        const size_t bound = history.longTermSize() + history.bucketSize() + 1;
        ra.reserve(qsizetype(bound));
        dec.reserve(qsizetype(bound));
        // low starts at the largest double and high at its negative, so the first value sets both;
        // last stays 0 when nothing is added.
        double low = std::numeric_limits<double>::max(), high = -low, last = 0;
        const auto add = [&](const workbench::MonitorPoint& p) {
            ra.append({p.seconds, p.ra.angleChange});
            dec.append({p.seconds, p.dec.angleChange});
            low = std::min({low, p.ra.angleChange, p.dec.angleChange});
            high = std::max({high, p.ra.angleChange, p.dec.angleChange});
            // A jump marker sits on its axis's line at that time; both axes can mark the same
            // second.
            if (p.ra.jump) jumps.append({p.seconds, p.ra.angleChange});
            if (p.dec.jump) jumps.append({p.seconds, p.dec.angleChange});
            for (const auto& [axis, into] : {std::pair{&p.ra, &raError}, std::pair{&p.dec, &decError}}) {
                // Drive error is plotted only for an axis with a motor and a real number, so NaN
                // never reaches the line or the y range.
                if (!axis->hasMotor || std::isnan(axis->driveError)) continue;
                into->append({p.seconds, axis->driveError});
                low = std::min(low, axis->driveError);
                high = std::max(high, axis->driveError);
            }
            last = p.seconds;
        };
        // The whole run at the long-term resolution, then the readings since its last point.
        int64_t after = std::numeric_limits<int64_t>::min();
        for (size_t i = 0; i < history.longTermSize(); ++i) {
            add(history.longTerm(i));
            after = history.longTerm(i).monotonicMicros;
        }
        for (size_t i = 0; i < history.recentSize(); ++i) {
            // The strict comparison skips a recent reading with the same monotonic time as the
            // last long-term point, so it is not drawn twice.
            if (history.recent(i).monotonicMicros > after) add(history.recent(i));
        }
        ra_->replace(ra);
        dec_->replace(dec);
        raError_->replace(raError);
        decError_->replace(decError);
        jumps_->replace(jumps);
        if (chart()->isZoomed()) return;
        // Every added point appends to ra, so an empty ra means nothing was added and low and high
        // are still at their extremes; a -1 to 1 range replaces them.
        if (ra.isEmpty()) {
            low = -1;
            high = 1;
        }
        // Margin is 5% of the span but at least 1 arcsec: low -3 and high 17 give margin 1 and a
        // range of -4 to 18; low 2 and high 4 also give margin 1, so 1 to 5.
        const double margin = std::max((high - low) * 0.05, 1.0);
        // At least 1 second wide, so a history with one point at 0 s still has a usable x axis.
        x_->setRange(0, std::max(last, 1.0));
        y_->setRange(low - margin, high + margin);
    }

    // Counts only the two angle lines, not the drive error or jump series.
    qsizetype points() const { return ra_->count() + dec_->count(); }

protected:
    // Wheel forward zooms in by 1.25; any other delta, including zero, zooms out by 0.8. Accepting
    // the event keeps it from scrolling the view.
    void wheelEvent(QWheelEvent* event) override {
        chart()->zoom(event->angleDelta().y() > 0 ? 1.25 : 0.8);
        event->accept();
    }

private:
    QLineSeries* ra_ = nullptr;
    QLineSeries* dec_ = nullptr;
    QLineSeries* raError_ = nullptr;
    QLineSeries* decError_ = nullptr;
    QScatterSeries* jumps_ = nullptr;
    QValueAxis* x_ = nullptr;
    QValueAxis* y_ = nullptr;
};

namespace {

// A read-only line edit made wide enough for the sample text plus 12 pixels.
QLineEdit* field(const char* widest) {
    auto* edit = new QLineEdit;
    edit->setReadOnly(true);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(widest) + 12);
    return edit;
}

}  // namespace

// The rate list, plot and timer are members created here; the other widgets are locals that the
// layouts reparent to this group box.
MonitorPanelWidget::MonitorPanelWidget(const MonitorPanel& logic, const Bind& bind,
                                       const BindButton& bindButton, QWidget* parent)
    : QGroupBox("Monitor", parent),
      logic_(logic),
      rate_(new QComboBox),
      plot_(new MonitorPlot),
      redraw_(new QTimer(this)) {
    auto* on = new QCheckBox("Monitor");
    on->setToolTip("Keep reading the encoders");
    auto* motor = new QCheckBox("With motor positions");
    auto* pause = new QCheckBox("Pause");
    auto* clear = new QPushButton("Clear");
    auto* exportCsv = new QPushButton("Export CSV...");
    auto* resetZoom = new QPushButton("Reset zoom");
    resetZoom->setToolTip("Drag a rectangle or turn the wheel on the plot to zoom");
    bindButton(ids::kMonitorOn, on);
    bindButton(ids::kWithMotor, motor);
    bindButton(ids::kPause, pause);
    bindButton(ids::kClear, clear);
    bindButton(ids::kExportCsv, exportCsv);
    bind(ids::kRate, rate_);
    // Reset zoom has no control id; it only clears the zoom and redraws straight away, since the
    // timer would not redraw while the history is unchanged.
    QObject::connect(resetZoom, &QPushButton::clicked, plot_, [this] {
        plot_->chart()->zoomReset();
        plot_->draw(logic_.history());
    });

    auto* controls = new QHBoxLayout;
    controls->addWidget(on);
    controls->addWidget(rate_);
    controls->addWidget(motor);
    controls->addWidget(pause);
    controls->addWidget(clear);
    controls->addWidget(exportCsv);
    controls->addWidget(resetZoom);
    controls->addStretch(1);

    auto* grid = new QGridLayout;
    // heads and widest are parallel arrays of eight, indexed by column; each widest entry sizes
    // both fields of its column.
    const char* heads[] = {"Count",    "Arcsec", "Angle",       "Rate",
                           "Expected", "Jumps",  "Motor angle", "Drive error"};
    const char* widest[] = {"4294967295",     "1296000",           "+359:59:59", "+12345.67\"/s",
                            "unknown (goto)", "3, last +1234.5\"", "+359:59:59", "+1234.5\""};
    for (int column = 0; column < 8; ++column) grid->addWidget(new QLabel(heads[column]), 0, column + 1);
    grid->addWidget(new QLabel("RA"), 1, 0);
    grid->addWidget(new QLabel("Dec"), 2, 0);
    // Ids are kRaCount or kDecCount plus the column, so each axis's eight ids must run
    // consecutively in the order of heads.
    for (int column = 0; column < 8; ++column) {
        QLineEdit* ra = field(widest[column]);
        QLineEdit* dec = field(widest[column]);
        bind(ids::kRaCount + column, ra);
        bind(ids::kDecCount + column, dec);
        grid->addWidget(ra, 1, column + 1);
        grid->addWidget(dec, 2, column + 1);
    }
    QLineEdit* readings = field("123456 readings, 99.9 per second, 12 not shown (window behind)");
    bind(ids::kReadings, readings);

    plot_->setMinimumHeight(260);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(grid);
    layout->addWidget(readings);
    // Stretch 1 gives the plot all spare height; its minimum is 260 pixels.
    layout->addWidget(plot_, 1);

    // Polled, not pushed: however fast readings come, the plot is drawn at most this often.
    redraw_->setInterval(1000 / kRedrawsPerSecond);
    // The interval is 1000 / 20 = 50 ms. drawn starts at all ones, so the first tick draws unless
    // the change count already equals that value.
    QObject::connect(redraw_, &QTimer::timeout, this, [this, drawn = uint64_t(~0ull)]() mutable {
        if (logic_.plotChangeCount() == drawn) return;
        drawn = logic_.plotChangeCount();
        plot_->draw(logic_.history());
    });
    redraw_->start();
}

// Delegates to the plot, so it counts only the RA and Dec angle points.
qsizetype MonitorPanelWidget::plottedPoints() const {
    return plot_->points();
}

}  // namespace qv2::ui::qt
