// The positioning panel's controls: target entry, sidereal time and hour angle, pier side,
// Goto and Stop, in three rows below the encoder positions.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "ui/qt/form_widgets.h"
#include "ui/qt/main_window.h"

namespace qv2::ui::qt {

namespace {
// Sample texts for the field builders: Dec has room for a sign, and the times for a sign on hours.
constexpr const char* kRaSample = "00:00:00.0";
constexpr const char* kDecSample = "-00:00:00.0";
constexpr const char* kTimeSample = "+00:00:00";
}  // namespace

// Builds three grid rows: target RA and Dec with Goto and Stop, the read-only sidereal time and
// hour angle, and the pier side list with its set button. It only creates and binds widgets; their
// contents are set through the bound ids.
QGroupBox* MainWindow::buildPositioningGroup() {
    namespace ids = positioning_panel;
    auto* group = new QGroupBox("Positioning");

    QLineEdit* ra = editField(kRaSample);
    ra->setToolTip("Target right ascension: hours:minutes:seconds (05:30:00) or decimal hours (5.5)");
    QLineEdit* dec = editField(kDecSample);
    dec->setToolTip(
        "Target declination: signed degrees:minutes:seconds (-12:30:00) or decimal degrees (-12.5)");
    QLineEdit* siderealTime = readOnlyField(kTimeSample);
    siderealTime->setToolTip("Local sidereal time at longitude 19.5 E, from this computer's UTC clock");
    QLineEdit* hourAngle = readOnlyField(kTimeSample);
    hourAngle->setToolTip("Hour angle of the target: positive west of the meridian");
    auto* pierSide = new QComboBox;
    pierSide->setToolTip(
        "Setting a side tells the controller where the telescope is (nothing moves); "
        "a meridian flip turns the mount half a revolution in RA");
    auto* setPierSide = new QPushButton("Set pier side");
    auto* go = new QPushButton("Goto");
    auto* stop = new QPushButton("Stop");
    go->setToolTip("Position the mount on the target; a meridian flip is asked for when needed");
    stop->setToolTip("Stop both axes");

    // Binding under the positioning panel's ids is how the logic reaches these widgets; the
    // buttons go through bindButton so that their clicks are routed too.
    bind(ids::kTargetRa, ra);
    bind(ids::kTargetDec, dec);
    bind(ids::kSiderealTime, siderealTime);
    bind(ids::kHourAngle, hourAngle);
    bind(ids::kPierSide, pierSide);
    bindButton(ids::kSetPierSide, setPierSide);
    bindButton(ids::kGoto, go);
    bindButton(ids::kStop, stop);

    auto* raLabel = captionLabel("Target RA:");
    auto* decLabel = captionLabel("Dec:");
    auto* pierLabel = captionLabel("Pier side:");
    // Buddies tie each caption to its field, so focus through the label lands on the field.
    raLabel->setBuddy(ra);
    decLabel->setBuddy(dec);
    pierLabel->setBuddy(pierSide);

    auto* grid = new QGridLayout(group);
    grid->addWidget(raLabel, 0, 0);
    grid->addWidget(ra, 0, 1);
    grid->addWidget(decLabel, 0, 2);
    grid->addWidget(dec, 0, 3);
    grid->addWidget(go, 0, 4);
    grid->addWidget(stop, 0, 5);
    grid->addWidget(captionLabel("Sidereal time:"), 1, 0);
    grid->addWidget(siderealTime, 1, 1);
    grid->addWidget(captionLabel("Hour angle:"), 1, 2);
    grid->addWidget(hourAngle, 1, 3);
    grid->addWidget(pierLabel, 2, 0);
    // The pier side list spans columns 1 to 3 and its button spans 4 and 5, lining up under the
    // entry fields and under Goto and Stop.
    grid->addWidget(pierSide, 2, 1, 1, 3);
    grid->addWidget(setPierSide, 2, 4, 1, 2);
    // Only the two field columns stretch, so spare width goes to the entries while captions and
    // buttons keep their size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return group;
}

}  // namespace qv2::ui::qt
