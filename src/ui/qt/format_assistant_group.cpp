// The format assistant's controls: a group that stays folded to its title until the operator
// opens it, so that the main window is not crowded; inside, the axis, speed and extra bit
// counts, Start and Cancel, the ranking with "Apply best", and the run's status.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/form_widgets.h"
#include "ui/qt/main_window.h"

namespace qv2::ui::qt {

QGroupBox* MainWindow::buildFormatAssistantGroup() {
    namespace ids = format_assistant;
    auto* group = new QGroupBox("Format assistant");
    // The title's check box is the fold switch; Qt also disables a checkable group's children
    // while it is unchecked, so the folded controls take no input.
    group->setCheckable(true);
    group->setChecked(false);
    group->setFlat(true);  // folded: the title line alone
    group->setToolTip(
        "Finds an axis' encoder data format: the axis moves slowly while Gray and invert are tried for "
        "its bit counts and any given, and the candidates are ranked by how well the reading follows");
    auto* content = new QWidget;
    // Starts hidden to match the unchecked group; both connections below follow the one toggled
    // signal, so opening shows the content and drops the flat look, and folding does the reverse.
    content->setVisible(false);
    QObject::connect(group, &QGroupBox::toggled, content, &QWidget::setVisible);
    QObject::connect(group, &QGroupBox::toggled, group, [group](bool open) { group->setFlat(!open); });

    auto* axis = new QComboBox;
    // Sized for two digits, the widest speed index.
    QLineEdit* speed = editField("31");
    speed->setToolTip("Speed index of the slow move, 0 to 31 (8 by default)");
    // Sized for the two-format example that the tooltip also gives.
    QLineEdit* extraBits = editField("24/12/0,23/0/1");
    extraBits->setToolTip(
        "More bit counts to try, bits per revolution/bits for revolutions/leading bits, comma separated: "
        "24/12/0,23/0/1");
    auto* start = new QPushButton("Start");
    start->setToolTip(
        "Moves the axis slowly and writes each candidate format; the original goes back at the end");
    auto* cancel = new QPushButton("Cancel");
    cancel->setToolTip("Stops the axis and puts the original format back");
    auto* results = new QListWidget;
    // About five text lines, enough to show several ranked candidates without scrolling.
    results->setMinimumHeight(fontMetrics().height() * 5);
    results->setToolTip(
        "Score 0..100: 40 no jumps, 30 one way, 25 rate as commanded, 5 direction as commanded");
    auto* applyBest = new QPushButton("Apply best");
    applyBest->setToolTip("Writes the best format; \"Save settings into QV.\" stores it");
    auto* status = new QLabel;
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Binding by id lets the logic read and fill these controls; the three buttons go through
    // bindButton, so their clicks reach the logic as commands with their own ids.
    bind(ids::kAxis, axis);
    bind(ids::kSpeed, speed);
    bind(ids::kExtraBits, extraBits);
    bindButton(ids::kStart, start);
    bindButton(ids::kCancel, cancel);
    bind(ids::kResults, results);
    bindButton(ids::kApplyBest, applyBest);
    bind(ids::kRunStatus, status);

    auto* axisLabel = captionLabel("Axis:");
    auto* speedLabel = captionLabel("Speed:");
    auto* bitsLabel = captionLabel("More bits:");
    // Each caption is paired with the control it names.
    axisLabel->setBuddy(axis);
    speedLabel->setBuddy(speed);
    bitsLabel->setBuddy(extraBits);

    // Eight columns: row 0 holds the inputs and Start and Cancel, row 1 the ranking over columns 0
    // to 5 beside "Apply best" under Start and Cancel, row 2 the status across all eight.
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(axisLabel, 0, 0);
    grid->addWidget(axis, 0, 1);
    grid->addWidget(speedLabel, 0, 2);
    grid->addWidget(speed, 0, 3);
    grid->addWidget(bitsLabel, 0, 4);
    grid->addWidget(extraBits, 0, 5);
    grid->addWidget(start, 0, 6);
    grid->addWidget(cancel, 0, 7);
    grid->addWidget(results, 1, 0, 1, 6);
    grid->addWidget(applyBest, 1, 6, 1, 2, Qt::AlignTop);
    grid->addWidget(status, 2, 0, 1, 8);
    // Column 5, the extra bits field, takes all spare width, so the other inputs keep their sized
    // widths.
    grid->setColumnStretch(5, 1);

    // The group's own layout holds only the content widget, so hiding it leaves just the title
    // line.
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(content);
    return group;
}

}  // namespace qv2::ui::qt
