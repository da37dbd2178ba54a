// The interfaces through which the link, the shared state and the window meet.
//
//  iHeartBeatListener, iQV2Control  - into the link; callable from any thread, they only post
//                                     a message into the link's channel and return at once.
//  iNotificationListener            - out of the link; called on the link thread (AppModel).
//  iWMUserSender                    - the window's "post a message to myself" face; called on
//                                     the link thread, must not block.
//  iMainDlgCallback                 - the window's callbacks; called on the window thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/records.h"

namespace qv2 {

class iHeartBeatListener {
public:
    virtual void onHeartBeat() = 0;

protected:
    ~iHeartBeatListener() = default;
};

class iQV2Control : public iHeartBeatListener {
public:
    virtual void connect(int32_t portNumber, int32_t baudRate) = 0;
    virtual void disconnect() = 0;
    virtual void storeSettings() = 0;
    virtual void startMove(int32_t direction, int32_t speedIndex) = 0;
    virtual void stopMove(int32_t direction) = 0;
    virtual void setTracking(int32_t on) = 0;
    virtual void setPierSide(int32_t mode) = 0;
    virtual void startPositioning(int32_t raArcsec, int32_t decArcsec) = 0;
    virtual void answerMeridianFlip(int32_t choice) = 0;
    virtual void setMotorReverse(int32_t flags, int32_t companion) = 0;
    // f0..f7 in wire order: raFlags, raLeadingBits, raBitsPerRev, raRevBits, then Dec.
    virtual void writeEncoderFormat(int32_t f0, int32_t f1, int32_t f2, int32_t f3, int32_t f4, int32_t f5,
                                    int32_t f6, int32_t f7) = 0;
    virtual void writeEncoderCalibration(int32_t reverseFlags, uint32_t raOffset, uint32_t decOffset) = 0;
    virtual void readEncoders(int32_t mode) = 0;
    virtual void readEncodersSilent(int32_t option) = 0;
    virtual void sendValuePair(int32_t a, int32_t b) = 0;
    // The live monitor. While on, the link reads the encoders whenever no request is
    // outstanding and no operator command waits, and no sooner than `intervalMs` after the
    // previous reading was asked for (0: as fast as the line allows); a negative interval
    // switches it off. With `withAxisPositions` each reading also asks for the motor position
    // counters (request 31). Readings arrive as onMonitorSample.
    virtual void setMonitor(int32_t intervalMs, int32_t withAxisPositions) = 0;
    // Reads the writable settings back from the controller (drive parameters for the motor
    // reverse flags, encoder format, calibration) and reports them with onSettingsRead.
    virtual void readSettings() = 0;
    virtual ~iQV2Control() = default;
};

// Manual-motion direction codes (startMove/stopMove).
enum Direction : int32_t { kNorth = 0, kSouth = 1, kWest = 2, kEast = 3, kAllAxes = 4 };

// Answers to the meridian-flip question.
enum MeridianFlipAnswer : int32_t { kCancelPositioning = 0, kWithoutFlip = 1, kWithFlip = 2 };

class iNotificationListener {
public:
    virtual void showStatus(int32_t code) = 0;
    virtual void onConnected(int32_t statusCode, const DeviceInfo& info, const EncoderSettings& settings) = 0;
    virtual void askMeridianFlip(int32_t question) = 0;
    virtual void onEncoderPositions(const EncoderPositions& positions) = 0;
    // The port that was open is closed again: by a disconnect, a failed handshake, a device
    // that went away, or the link ending. Told after the statuses that explain a failure, and
    // before the "Connection closed" of a disconnect.
    virtual void onPortClosed() {}
    // Why `portNumber` could not be opened, just before "Error: Cannot open port.": `reason`
    // is a sys::OpenFailure, `systemError` the system's error number behind a plain failure
    // (0 when the reason says it all). Listeners that show only the status ignore it.
    virtual void onPortOpenFailed(int32_t /*portNumber*/, int32_t /*reason*/, int32_t /*systemError*/) {}
    // One reading of the live monitor (setMonitor).
    virtual void onMonitorSample(const MonitorSample& /*sample*/) {}
    // The settings read back by readSettings: the whole device record with the freshly read
    // motor reverse flags and drive parameters, and the encoder settings.
    virtual void onSettingsRead(const DeviceInfo& /*info*/, const EncoderSettings& /*settings*/) {}
    virtual ~iNotificationListener() = default;
};

class iWMUserSender {
public:
    virtual void postUserMessage(uint32_t kind, int32_t value) = 0;

protected:
    ~iWMUserSender() = default;
};

class iMainDlgCallback {
public:
    virtual void showStatus(int32_t code) = 0;
    virtual void onConnected(int32_t statusCode) = 0;
    virtual void askMeridianFlip(int32_t question) = 0;
    virtual void onEncoderPositions(const EncoderPositions& positions) = 0;
    virtual void onPortClosed() {}
    // As iNotificationListener::onPortOpenFailed, on the window thread.
    virtual void onPortOpenFailed(int32_t /*portNumber*/, int32_t /*reason*/, int32_t /*systemError*/) {}
    // Monitor readings that arrived since the last call, oldest first (at most
    // AppModel::kMonitorQueueSize; older ones are counted in `dropped`).
    virtual void onMonitorSamples(const MonitorSample* /*samples*/, size_t /*count*/, uint32_t /*dropped*/) {}
    // The settings read back by readSettings are in AppModel::windowCopy.
    virtual void onSettingsRead() {}

protected:
    ~iMainDlgCallback() = default;
};

// The local sidereal time in hours, as positioning reads it (AppModel, or a fixed one in tests).
class iSiderealClock {
public:
    virtual double localSiderealTime() const = 0;

protected:
    ~iSiderealClock() = default;
};

// Kinds of the message the shared state posts to the window.
enum class UserMessageKind : uint32_t {
    Status = 10,
    Connected = 11,
    MeridianFlip = 12,
    Positions = 13,
    PortClosed = 14,
    PortOpenFailed = 15,  // value: packPortOpenFailure()
    MonitorSamples = 16,  // posted when the first reading enters an empty queue
    SettingsRead = 17,
};

// A port-open failure in the one value a posted message carries: port number (8 bits),
// reason (8 bits), system error number (15 bits; 0 when it does not fit, which only costs
// the operator the system's words for it).
struct PortOpenFailure {
    int32_t portNumber = 0;
    int32_t reason = 0;
    int32_t systemError = 0;
    bool operator==(const PortOpenFailure&) const = default;
};

constexpr int32_t packPortOpenFailure(const PortOpenFailure& failure) {
    const int32_t error = failure.systemError > 0 && failure.systemError <= 0x7FFF ? failure.systemError : 0;
    return (failure.portNumber & 0xFF) | (failure.reason & 0xFF) << 8 | error << 16;
}

constexpr PortOpenFailure unpackPortOpenFailure(int32_t value) {
    return {value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0x7FFF};
}

}  // namespace qv2
