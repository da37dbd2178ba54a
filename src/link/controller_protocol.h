// ControllerProtocol: the conversation with the controller, on the link thread only.
//
// It owns the protocol state, the device records and the positioning fields, and turns
// commands, heartbeat ticks and device frames into requests (through iHostFrameWriter) and
// reports (through iNotificationListener). It knows no threads, ports or channels, so it is
// driven directly in tests. CommControl feeds it:
//   beginHandshake()     after a port opened
//   handleDeviceFrame()  for every complete device frame
//   handleTick()         for every heartbeat while a port is open
//   handleCommand()      for every command message once the link is up
//   handleMonitorTimer() when the time monitorWakeMicros() named has come
//
// One request at a time: an operator command that would send while the controller owes a
// reply waits (DeferredCommands) until that reply came, and then goes before the monitor's
// next reading; only a stop is sent at once. Monitor readings are side requests: they go only
// while no reply is owed and leave the protocol state as it is, so that a positioning that is
// followed carries on around them.
//
// What it sends and relies on is listed in controller_contract.h. controller_protocol.cpp
// holds sending, the tick-driven deadline and pause and the dispatch of device frames by
// state; handshake.cpp the handshake chain, commands.cpp the operator commands,
// positioning.cpp the goto, flip and pier-side logic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "link/deferred_commands.h"
#include "link/link_clock.h"
#include "link/protocol_state.h"
#include "model/interfaces.h"
#include "model/records.h"

namespace qv2 {

class iHostFrameWriter {
public:
    // Writes one complete host frame; returns when written or after the write deadline.
    virtual void writePort(const uint8_t* frame, size_t length) = 0;

protected:
    ~iHostFrameWriter() = default;
};

class ControllerProtocol {
public:
    static constexpr int32_t kHandshakeDeadlineTicks = 40;  // ten seconds of 250 ms ticks
    static constexpr int32_t kCalibrationReplyTicks = 40;   // counted from its own request
    static constexpr int32_t kIdentityPauseTicks = 2;
    static constexpr int32_t kMotionPollTicks = 8;  // two seconds
    // A reply owed this long while commands or the monitor wait for the line is given up.
    static constexpr int32_t kStalledReplyTicks = 20;  // five seconds
    static constexpr int32_t kReadSettingsTicks = 40;

    ControllerProtocol(iNotificationListener& listener, const iSiderealClock& sky, iHostFrameWriter& port,
                       const EncoderFormat& initialFormat, const iLinkClock& clock = systemLinkClock());

    void beginHandshake();
    LinkOutcome handleDeviceFrame(const uint8_t* frame, uint8_t payloadLength);
    LinkOutcome handleTick();
    // `message` is the whole channel message: header, code, arguments; `length` counts them.
    void handleCommand(const uint8_t* message, size_t length);
    // The monitor's interval has passed: reads if the line is free.
    void handleMonitorTimer();
    // When the monitor wants to read next (steady clock, micros), if it waits for its
    // interval only; nothing when it is off, reads on the next reply, or waits for the line.
    bool monitorWakeMicros(int64_t& when) const;
    // Read-only views for front ends' tests and diagnostics.
    ProtocolState state() const { return state_; }
    PierSide pierSide() const { return pierSide_; }
    const DeviceInfo& deviceInfo() const { return deviceInfo_; }
    const EncoderFormat& encoderFormat() const { return format_; }
    const EncoderCalibration& encoderCalibration() const { return calibration_; }
    int32_t targetRaSteps() const { return targetRaSteps_; }
    int32_t targetDecSteps() const { return targetDecSteps_; }
    size_t deferredCommands() const { return deferred_.size(); }
    bool monitorOn() const { return monitorOn_; }

    // Speed sent for a manual move (the speed curve); exposed for tests.
    int32_t manualSpeed(int32_t direction, int32_t speedIndex) const;

private:
    // Reply payloads are read through this view so that a short reply can never make the
    // link read a byte outside the frame it received.
    struct Reply {
        const uint8_t* payload;
        size_t length;
        bool has(size_t bytes) const { return length >= bytes; }
    };

    enum class SideRequest : uint8_t { None, MonitorCounts, MonitorAxisPositions };

    void enter(ProtocolState s) { state_ = s; }
    // The controller owes a reply (to a request of the state machine or a side request).
    bool awaitingReply() const;
    LinkOutcome handleStateReply(const Reply& r);
    bool followingMotion() const;
    // After a reply, a tick or a command: waiting commands first, then a positioning poll
    // that fell due, then the monitor.
    void useFreeLine();
    void executeCommand(const uint8_t* message, size_t length);
    void dropDeferredMotion(uint8_t stopDirection);
    void enterPause(int32_t ticks, ProtocolState after);
    void resumeAfterPause();
    void deriveAxisScales();
    void send(const uint8_t* payload, size_t n);
    void send(std::initializer_list<uint8_t> payload);
    void sendValueFrame(int32_t command, int32_t a, int32_t b, int32_t value);
    void sendTwoValueFrame(int32_t command, int32_t a, int32_t b, int32_t value1, int32_t value2);

    // monitoring.cpp
    void setMonitor(int32_t intervalMs, bool withAxisPositions);
    void sendMonitorRequestIfDue();
    void handleSideReply(const Reply& r);
    void resetConversation();

    // handshake.cpp
    LinkOutcome handleHandshakeReply(const Reply& r);
    bool inHandshake() const;
    void storeAxisInfo(const Reply& r);
    void storeDriveParameters(const Reply& r);

    // commands.cpp
    void handleCommandReply(const Reply& r);
    void reportEncoderCounts(const Reply& r);
    static uint32_t countsToArcsec(uint32_t count, uint8_t bitsPerRev);

    // positioning.cpp
    void startPositioning(int32_t raArcsec, int32_t decArcsec);
    void answerMeridianFlip(uint8_t choice);
    void setPierSide(uint8_t mode);
    void handleMotionReply(const Reply& r);
    double hourOffset() const;
    void computeAxisTargets(bool westSide, double d);
    void computeRaTarget(bool westSide, double d);
    void startGoto(bool westSide, double d);
    void sendGoto();
    void finishMotion();

    iNotificationListener& listener_;
    const iSiderealClock& sky_;
    iHostFrameWriter& port_;
    const iLinkClock& clock_;

    ProtocolState state_ = ProtocolState::Offline;
    ProtocolState stateAfterPause_ = ProtocolState::Idle;
    int32_t handshakeTicksLeft_ = 0;
    int32_t pauseTicksLeft_ = 0;

    DeviceInfo deviceInfo_;
    EncoderFormat format_;
    EncoderCalibration calibration_;
    uint8_t readMode_ = 0;
    uint8_t silentReadOption_ = 0;

    // Scales derived once per successful handshake.
    double raStepsPerHour_ = 0;
    double decStepsPer15Degrees_ = 0;
    uint32_t raHalfRevolution_ = 0;
    uint64_t raCountsPerRev_ = 0;
    uint64_t decCountsPerRev_ = 0;

    // Positioning.
    PierSide pierSide_ = PierSide::EastSide;
    bool hasTarget_ = false;
    double targetRaHours_ = 0;
    double targetDecDegrees_ = 0;
    int32_t targetRaSteps_ = 0;
    int32_t targetDecSteps_ = 0;
    bool targetWestSide_ = false;
    MoveKind moveKind_ = MoveKind::TwoPassGoto;
    int32_t passCount_ = 0;
    // A stop was sent while a positioning or flip was followed: the motion is followed until
    // it stands, so that every reply stays paired with its request, but no further pass starts.
    bool motionStopped_ = false;

    // The line.
    DeferredCommands deferred_;
    SideRequest sideRequest_ = SideRequest::None;
    int32_t stalledTicks_ = 0;  // ticks a reply has been owed
    bool silentReplyOwed_ = false;  // AwaitSilentCounts lasts past its reply; the line does not
    bool rereading_ = false;    // readSettings' chain runs (21, 23, 123)
    int32_t rereadTicksLeft_ = 0;

    // What was last commanded, for the monitor's readings.
    int32_t raManualSpeed_ = 0;
    int32_t decManualSpeed_ = 0;
    bool tracking_ = false;
    uint32_t formatSerial_ = 0;

    // The monitor.
    bool monitorOn_ = false;
    bool monitorAxisPositions_ = false;
    int64_t monitorIntervalMicros_ = 0;
    int64_t lastMonitorRequestMicros_ = 0;
    bool monitorAskedBefore_ = false;
    uint32_t monitorSequence_ = 0;
    MonitorSample pendingSample_;
};

}  // namespace qv2
