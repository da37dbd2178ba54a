// The positioning panel of the main window: a target in right ascension and declination, the
// local sidereal time and the target's hour angle kept up to date, the pier-side setting, and
// Goto and Stop. Goto starts the link's positioning; the link asks the meridian question
// through the usual path (DlgMain::askMeridianFlip), so nothing about it is handled here.
//
// Owned and driven by DlgMain on the window thread: commands from onCommand(), the clock from
// onClockTick() once a second.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/interfaces.h"
#include "ui/view.h"

namespace qv2::ui {

class PositioningPanel {
public:
    struct PierSideChoice {
        const char* text;
        int32_t mode;  // setPierSide's mode
    };
    // In list order. Setting a side only tells the controller where the telescope is; a flip
    // moves the mount half a turn in RA.
    static constexpr std::array<PierSideChoice, 4> kPierSideChoices = {{
        {"East side: Scope looks to west.", 1},
        {"West side: Scope looks to east.", 3},
        {"Meridian flip to the east side", 2},
        {"Meridian flip to the west side", 4},
    }};

    PositioningPanel(iQV2Control& link, const iSiderealClock& clock) : link_(link), clock_(clock) {}

    void initialise(iView& view);
    // True for the panel's own commands.
    bool onCommand(iView& view, ControlId id);
    void onClockTick(iView& view);

    // Sidereal time as the panel shows it: hours brought into [0, 24), h:m:s to the second.
    static std::string siderealTimeText(double hours);
    // The hour angle of a target at `raHours` at local sidereal time `lstHours`, wrapped into
    // -12 to +12 hours, as signed h:m:s (+01:02:03: west of the meridian).
    static std::string hourAngleText(double lstHours, double raHours);

private:
    void startPositioning(iView& view);
    void setPierSide(iView& view);

    iQV2Control& link_;
    const iSiderealClock& clock_;
};

}  // namespace qv2::ui
