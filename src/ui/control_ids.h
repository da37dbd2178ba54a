// The control ids of the five window templates. The window logic addresses every control by
// these numbers, and each face (Qt now, Win32 later) maps them to its own widgets. Label ids
// are left out: the logic never refers to a label except the few listed.
#pragma once

#include <array>
#include <cstdint>

namespace qv2::ui {

using ControlId = int32_t;

// Commands every dialog may receive without a button of that id: Enter gives kOkCommand,
// Esc and the close box give kCancelCommand (as IDOK and IDCANCEL do in a Win32 dialog).
inline constexpr ControlId kOkCommand = 1;
inline constexpr ControlId kCancelCommand = 2;

// Main window, template 100.
namespace main_window {
inline constexpr ControlId kAbout = 100;
inline constexpr ControlId kPortList = 110;
inline constexpr ControlId kBaud115200 = 111;
inline constexpr ControlId kConnect = 112;
inline constexpr ControlId kDisconnect = 113;
inline constexpr ControlId kStatusLine = 114;
inline constexpr ControlId kStatusAside = 115;  // stays empty
inline constexpr ControlId kStop = 140;
inline constexpr ControlId kNorth = 141;
inline constexpr ControlId kSouth = 142;
inline constexpr ControlId kEast = 143;  // left of the pad
inline constexpr ControlId kWest = 144;  // right of the pad
inline constexpr ControlId kSpeed = 145;
inline constexpr ControlId kEncoderFormat = 200;
inline constexpr ControlId kReadEncoders = 201;
inline constexpr ControlId kReadEncodersMode1 = 202;  // no control in the template
inline constexpr ControlId kReadEncodersMode2 = 203;  // no control in the template
inline constexpr ControlId kSetCalibration = 207;
inline constexpr ControlId kRaGearRatio = 300;
inline constexpr ControlId kRaMicrosteps = 301;
inline constexpr ControlId kRaReverseMotor = 302;
inline constexpr ControlId kRaBitsPerRev = 303;
inline constexpr ControlId kRaCountsPerRev = 304;
inline constexpr ControlId kRaReverseEncoder = 305;
inline constexpr ControlId kRaOffset = 306;
inline constexpr ControlId kRaFineAdjust = 307;  // no control in the template
inline constexpr ControlId kDecGearRatio = 400;
inline constexpr ControlId kDecMicrosteps = 401;
inline constexpr ControlId kDecReverseMotor = 402;
inline constexpr ControlId kDecBitsPerRev = 403;
inline constexpr ControlId kDecCountsPerRev = 404;
inline constexpr ControlId kDecReverseEncoder = 405;
inline constexpr ControlId kDecOffset = 406;
inline constexpr ControlId kDecFineAdjust = 407;  // no control in the template
inline constexpr ControlId kRaPositionCount = 503;
inline constexpr ControlId kRaPositionArcsec = 504;
inline constexpr ControlId kRaPositionDms = 505;
inline constexpr ControlId kDecPositionCount = 603;
inline constexpr ControlId kDecPositionArcsec = 604;
inline constexpr ControlId kDecPositionDms = 605;
inline constexpr ControlId kTrackOn = 810;
inline constexpr ControlId kTrackOff = 811;
inline constexpr ControlId kStoreSettings = 824;

// Disabled from the window's start until the first connection; 204 to 206 have no control
// anywhere and are skipped like the other ids without one.
inline constexpr std::array<ControlId, 25> deviceControlIds = {
    kStop,
    kNorth,
    kSouth,
    kEast,
    kWest,
    kSpeed,
    kRaReverseMotor,
    kDecReverseMotor,
    kRaReverseEncoder,
    kDecReverseEncoder,
    kRaOffset,
    kDecOffset,
    kRaFineAdjust,
    kDecFineAdjust,
    kEncoderFormat,
    kReadEncoders,
    kReadEncodersMode1,
    kReadEncodersMode2,
    204,
    205,
    206,
    kSetCalibration,
    kTrackOn,
    kTrackOff,
    kStoreSettings,
};

// Beside the template's controls: what the window adds so that nothing stale passes for
// live. A face without these controls ignores them.
inline constexpr ControlId kLastCommand = 116;   // what was last sent, and when
inline constexpr ControlId kSettingsTime = 117;  // when the configuration fields were read
inline constexpr ControlId kHoldToMove = 146;    // check box: the pad moves only while pressed
inline constexpr ControlId kPositionsTime = 506; // when the position fields were read

inline constexpr std::array<ControlId, 4> addedControlIds = {
    kLastCommand, kSettingsTime, kHoldToMove, kPositionsTime,
};

// Settings backup and restore, beside "Save settings"; enabled while connected.
inline constexpr ControlId kBackupSettings = 1030;   // push button: "Backup settings..."
inline constexpr ControlId kRestoreSettings = 1031;  // push button: "Restore settings..."

// The fields that show what was read from the controller, greyed while not current: the
// configuration read when connecting, and the last encoder positions.
inline constexpr std::array<ControlId, 9> settingsFieldIds = {
    kRaGearRatio,  kRaMicrosteps,  kRaBitsPerRev,  kRaCountsPerRev, kDecGearRatio,
    kDecMicrosteps, kDecBitsPerRev, kDecCountsPerRev, kSettingsTime,
};
inline constexpr std::array<ControlId, 7> positionFieldIds = {
    kRaPositionCount,   kRaPositionArcsec, kRaPositionDms, kDecPositionCount,
    kDecPositionArcsec, kDecPositionDms,   kPositionsTime,
};

// Ids the logic uses that the template gives no control.
inline constexpr std::array<ControlId, 7> idsWithoutControl = {
    kReadEncodersMode1, kReadEncodersMode2, 204, 205, 206, kRaFineAdjust, kDecFineAdjust,
};

// Every control of the template that the logic addresses.
inline constexpr std::array<ControlId, 39> controlIds = {
    kAbout,
    kPortList,
    kBaud115200,
    kConnect,
    kDisconnect,
    kStatusLine,
    kStatusAside,
    kStop,
    kNorth,
    kSouth,
    kEast,
    kWest,
    kSpeed,
    kEncoderFormat,
    kReadEncoders,
    kSetCalibration,
    kRaGearRatio,
    kRaMicrosteps,
    kRaReverseMotor,
    kRaBitsPerRev,
    kRaCountsPerRev,
    kRaReverseEncoder,
    kRaOffset,
    kDecGearRatio,
    kDecMicrosteps,
    kDecReverseMotor,
    kDecBitsPerRev,
    kDecCountsPerRev,
    kDecReverseEncoder,
    kDecOffset,
    kRaPositionCount,
    kRaPositionArcsec,
    kRaPositionDms,
    kDecPositionCount,
    kDecPositionArcsec,
    kDecPositionDms,
    kTrackOn,
    kTrackOff,
    kStoreSettings,
};
}  // namespace main_window

// Positioning panel of the main window: not in template 100, so the ids keep clear of it.
// A face without the panel ignores them.
namespace positioning_panel {
inline constexpr ControlId kTargetRa = 901;      // edit: hours, decimal or h:m:s
inline constexpr ControlId kTargetDec = 902;     // edit: degrees, decimal or signed d:m:s
inline constexpr ControlId kSiderealTime = 903;  // ro edit: local sidereal time, h:m:s
inline constexpr ControlId kHourAngle = 904;     // ro edit: target hour angle, signed h:m:s
inline constexpr ControlId kPierSide = 905;      // list of the four pier-side settings
inline constexpr ControlId kSetPierSide = 906;   // push button: applies the one chosen
inline constexpr ControlId kGoto = 907;
inline constexpr ControlId kStop = 908;

// Disabled until the first connection, like the main window's device controls. The target
// fields stay open: a target typed before connecting already shows its hour angle.
inline constexpr std::array<ControlId, 4> deviceControlIds = {kPierSide, kSetPierSide, kGoto, kStop};

inline constexpr std::array<ControlId, 8> controlIds = {
    kTargetRa, kTargetDec, kSiderealTime, kHourAngle, kPierSide, kSetPierSide, kGoto, kStop,
};
}  // namespace positioning_panel

// Format assistant panel: tries candidate encoder data formats on one axis while it moves
// slowly and ranks them. Not in template 100; a face without the panel ignores the ids.
namespace format_assistant {
inline constexpr ControlId kAxis = 1010;        // list: "RA", "Dec"
inline constexpr ControlId kSpeed = 1011;       // edit: speed index of the slow move, 0 to 31
inline constexpr ControlId kExtraBits = 1012;   // edit: more bit counts, "24/12/0,23/0/1"
inline constexpr ControlId kStart = 1013;       // push button: starting is the operator's consent
inline constexpr ControlId kCancel = 1014;      // push button
inline constexpr ControlId kResults = 1015;     // list: rank, coding, bits, score, best first
inline constexpr ControlId kApplyBest = 1016;   // push button: writes the best; not stored
inline constexpr ControlId kRunStatus = 1017;   // ro edit: what the run does, or how it ended

inline constexpr std::array<ControlId, 8> controlIds = {
    kAxis, kSpeed, kExtraBits, kStart, kCancel, kResults, kApplyBest, kRunStatus,
};
}  // namespace format_assistant

// Encoder data format dialog, template 101.
namespace format_dialog {
inline constexpr ControlId kRaInvertData = 100;
inline constexpr ControlId kRaGrayFormat = 101;
inline constexpr ControlId kRaBitsPerRev = 103;
inline constexpr ControlId kRaRevBits = 104;
inline constexpr ControlId kRaLeadingBits = 105;
inline constexpr ControlId kDecInvertData = 110;
inline constexpr ControlId kDecGrayFormat = 111;
inline constexpr ControlId kDecBitsPerRev = 113;
inline constexpr ControlId kDecRevBits = 114;
inline constexpr ControlId kDecLeadingBits = 115;
inline constexpr ControlId kOk = kOkCommand;
inline constexpr ControlId kCancel = kCancelCommand;

inline constexpr std::array<ControlId, 12> controlIds = {
    kRaInvertData,
    kRaGrayFormat,
    kRaBitsPerRev,
    kRaRevBits,
    kRaLeadingBits,
    kDecInvertData,
    kDecGrayFormat,
    kDecBitsPerRev,
    kDecRevBits,
    kDecLeadingBits,
    kOk,
    kCancel,
};
}  // namespace format_dialog

// Fine adjust encoder offset dialog, template 102.
namespace fine_adjust_dialog {
inline constexpr ControlId kChannel = 1001;  // label: "RA" or "Dec"
inline constexpr ControlId kOriginalCounts = 100;
inline constexpr ControlId kOriginalArcsec = 101;
inline constexpr ControlId kOriginalDms = 102;
inline constexpr ControlId kNewCounts = 110;
inline constexpr ControlId kNewArcsec = 111;
inline constexpr ControlId kNewDms = 112;
inline constexpr ControlId kFirstPlusStep = 120;   // "+ 0.1 sec" .. "+ 10 degs": 120 to 126
inline constexpr ControlId kFirstMinusStep = 130;  // "- 0.1 sec" .. "- 10 degs": 130 to 136
inline constexpr int kStepCount = 7;
inline constexpr ControlId kOk = kOkCommand;
inline constexpr ControlId kCancel = kCancelCommand;

inline constexpr std::array<ControlId, 23> controlIds = {
    kChannel,
    kOriginalCounts,
    kOriginalArcsec,
    kOriginalDms,
    kNewCounts,
    kNewArcsec,
    kNewDms,
    120,
    121,
    122,
    123,
    124,
    125,
    126,
    130,
    131,
    132,
    133,
    134,
    135,
    136,
    kOk,
    kCancel,
};
}  // namespace fine_adjust_dialog

// Meridian flip dialog, template 103. It has no Ok or Cancel button: Enter and Esc only.
namespace meridian_dialog {
inline constexpr ControlId kPresentState = 200;
inline constexpr ControlId kTargetState = 201;
inline constexpr ControlId kAdvice = 202;
inline constexpr ControlId kCancelPositioning = 210;
inline constexpr ControlId kWithFlip = 211;
inline constexpr ControlId kWithoutFlip = 212;

inline constexpr std::array<ControlId, 6> controlIds = {
    kPresentState, kTargetState, kAdvice, kCancelPositioning, kWithFlip, kWithoutFlip,
};
}  // namespace meridian_dialog

// About dialog, template 104.
namespace about_dialog {
inline constexpr ControlId kHeading = 100;
inline constexpr ControlId kDescription = 101;
inline constexpr ControlId kWebLink = 103;
inline constexpr ControlId kExit = kCancelCommand;

inline constexpr std::array<ControlId, 4> controlIds = {kHeading, kDescription, kWebLink, kExit};
}  // namespace about_dialog

// The log panel beside the main window's controls; a face without these controls has no log.
namespace log_panel {
inline constexpr ControlId kShowLog = 950;  // shows and hides the panel; the face's own
inline constexpr ControlId kLogText = 951;
inline constexpr ControlId kProtocolTrace = 952;
inline constexpr ControlId kCopy = 953;
inline constexpr ControlId kSave = 954;

inline constexpr std::array<ControlId, 5> controlIds = {kShowLog, kLogText, kProtocolTrace, kCopy, kSave};
}  // namespace log_panel

// The live monitor panel (monitor_panel.h); a face without these controls has no monitor.
namespace monitor_panel {
inline constexpr ControlId kMonitorOn = 960;   // check box: keep reading the encoders
inline constexpr ControlId kRate = 961;        // list: how often
inline constexpr ControlId kWithMotor = 962;   // check box: also read the motor position counters
inline constexpr ControlId kPause = 963;       // check box: fields and plot hold still
inline constexpr ControlId kClear = 964;
inline constexpr ControlId kExportCsv = 965;
inline constexpr ControlId kShowMonitor = 966;  // shows and hides the panel; the face's own
inline constexpr ControlId kReadings = 967;     // readings so far, per second, dropped
// Per axis, RA from 970 and Dec from 980, in this order.
inline constexpr ControlId kRaCount = 970;
inline constexpr ControlId kRaArcsec = 971;
inline constexpr ControlId kRaAngle = 972;
inline constexpr ControlId kRaRate = 973;
inline constexpr ControlId kRaExpectedRate = 974;
inline constexpr ControlId kRaJumps = 975;
inline constexpr ControlId kRaMotorAngle = 976;
inline constexpr ControlId kRaDriveError = 977;
inline constexpr ControlId kDecCount = 980;
inline constexpr ControlId kDecArcsec = 981;
inline constexpr ControlId kDecAngle = 982;
inline constexpr ControlId kDecRate = 983;
inline constexpr ControlId kDecExpectedRate = 984;
inline constexpr ControlId kDecJumps = 985;
inline constexpr ControlId kDecMotorAngle = 986;
inline constexpr ControlId kDecDriveError = 987;

inline constexpr std::array<ControlId, 24> controlIds = {
    kMonitorOn,     kRate,      kWithMotor,      kPause,         kClear,           kExportCsv,
    kShowMonitor,   kReadings,  kRaCount,        kRaArcsec,      kRaAngle,         kRaRate,
    kRaExpectedRate, kRaJumps,  kRaMotorAngle,   kRaDriveError,  kDecCount,        kDecArcsec,
    kDecAngle,      kDecRate,   kDecExpectedRate, kDecJumps,     kDecMotorAngle,   kDecDriveError,
};
}  // namespace monitor_panel

}  // namespace qv2::ui
