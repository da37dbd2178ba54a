/*
 * Drives the positioning panel. The target RA and Dec typed as text are parsed and sent to the
 * link in arcseconds, Stop halts all axes, and the chosen pier side is sent as its mode.
 * onClockTick runs from initialise and on each tick after that, showing the local sidereal time
 * and the target's hour angle against it. The two static text functions do the wrapping and
 * rounding for those fields.
 */
#include "ui/positioning_panel.h"

#include <cmath>
#include <vector>

#include "text/number_text.h"
#include "text/value_text.h"
#include "ui/input_text.h"

namespace qv2::ui {

namespace {

namespace ids = positioning_panel;

constexpr double kHoursPerDay = 24;
constexpr double kHalfDay = 12;
constexpr double kSecondsPerHour = 3600;
constexpr int32_t kSecondsPerDay = 86400;
constexpr size_t kTimeTextSize = 32;

// formatDms writes the seconds as signed hours:minutes:seconds and returns the end of the text,
// which bounds the string.
std::string signedTimeText(int32_t seconds) {
    char buffer[kTimeTextSize];
    const uint32_t end = formatDms(buffer, sizeof buffer, 0, seconds, ':', ':');
    return std::string(buffer, end);
}

}  // namespace

void PositioningPanel::initialise(iView& view) {
    std::vector<std::string> entries;
    for (const PierSideChoice& choice : kPierSideChoices) entries.emplace_back(choice.text);
    view.setEntries(ids::kPierSide, entries);
    // Every handshake puts the link on the east side.
    view.selectEntry(ids::kPierSide, 0);
    // The clock fields are filled right away rather than waiting for the first tick.
    onClockTick(view);
}

bool PositioningPanel::onCommand(iView& view, ControlId id) {
    switch (id) {
        case ids::kGoto:
            startPositioning(view);
            return true;
        case ids::kStop:
            // Stop applies to every axis, whatever was moving.
            link_.stopMove(kAllAxes);
            return true;
        case ids::kSetPierSide:
            setPierSide(view);
            return true;
        default:
            return false;
    }
}

void PositioningPanel::onClockTick(iView& view) {
    const double lst = clock_.localSiderealTime();
    view.setText(ids::kSiderealTime, siderealTimeText(lst));
    double raHours = 0;
    // Half-typed targets show no hour angle rather than a wrong one.
    if (parseRightAscension(trimmed(view.text(ids::kTargetRa)), raHours)) {
        view.setText(ids::kHourAngle, hourAngleText(lst, raHours));
    } else {
        view.setText(ids::kHourAngle, "");
    }
}

std::string PositioningPanel::siderealTimeText(double hours) {
    // Wraps into the range 0 to below 24 hours. fmod keeps the sign, so -1.5 stays -1.5, becomes
    // 22.5, and rounds to 81000 seconds.
    double wrapped = std::fmod(hours, kHoursPerDay);
    if (wrapped < 0) wrapped += kHoursPerDay;
    auto seconds = static_cast<int32_t>(std::lround(wrapped * kSecondsPerHour));
    // Rounding can reach a full day: 23.99999 hours gives 86400 seconds, which wraps to 0.
    if (seconds >= kSecondsPerDay) seconds -= kSecondsPerDay;
    // A time of day has no sign.
    return signedTimeText(seconds).substr(1);
}

std::string PositioningPanel::hourAngleText(double lstHours, double raHours) {
    // Wrapped as the link wraps it when it chooses the pier side, so that the sign shown is
    // the side of the meridian the link will see.
    double offset = raHours - lstHours;
    // The offset is kept within ±12 hours. LST 1 h and RA 23 h give 22, which wraps to -2, so the
    // hour angle shown, -offset, is +2 hours or 7200 seconds.
    if (offset > kHalfDay) offset -= kHoursPerDay;
    if (offset < -kHalfDay) offset += kHoursPerDay;
    return signedTimeText(static_cast<int32_t>(std::lround(-offset * kSecondsPerHour)));
}

void PositioningPanel::startPositioning(iView& view) {
    double raHours = 0;
    // RA is checked before Dec, and only the first invalid field is reported. Nothing is sent
    // until both parse.
    if (!parseRightAscension(trimmed(view.text(ids::kTargetRa)), raHours)) {
        view.reportInvalidInput(ids::kTargetRa,
                                "The target RA must be from 0 up to below 24 hours: decimal hours (5.5) "
                                "or hours:minutes:seconds (05:30:00).");
        return;
    }
    double decDegrees = 0;
    if (!parseDeclination(trimmed(view.text(ids::kTargetDec)), decDegrees)) {
        view.reportInvalidInput(ids::kTargetDec,
                                "The target Dec must be from -90 to +90 degrees: decimal degrees (-12.5) "
                                "or signed degrees:minutes:seconds (-12:30:00).");
        return;
    }
    // Both coordinates go to the link in arcseconds.
    link_.startPositioning(raHoursToArcsec(raHours), decDegreesToArcsec(decDegrees));
}

void PositioningPanel::setPierSide(iView& view) {
    const std::string chosen = view.text(ids::kPierSide);
    for (const PierSideChoice& choice : kPierSideChoices) {
        // The list's current text is matched against the choices. Text that matches none sends
        // nothing.
        if (chosen == choice.text) {
            link_.setPierSide(choice.mode);
            return;
        }
    }
}

}  // namespace qv2::ui
