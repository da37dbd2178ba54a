/*
 * Passes link-thread callbacks to the window thread. Each callback stores any data in linkCopy_
 * under lock_ and posts a kind and value through userSender. On the window side, handleUserMessage
 * copies linkCopy_ into windowCopy under the same lock and then calls mainDlgCallback. Monitor
 * samples travel separately through monitorQueue_. The class also turns the clock's UTC time into
 * local sidereal time.
 */
#include "model/app_model.h"

#include "model/sidereal_time.h"

namespace qv2 {

namespace {
// Divides longitude in degrees into hours: 15 degrees east adds one hour.
constexpr double kDegreesPerHour = 15;
}  // namespace

// Every default the window side needs (format 00 00 0C 19 00 0C 19 00 in record order,
// calibration 0) is the records' own default.
AppModel::AppModel(const sys::UtcClock& clock) : clock_(clock) {}

void AppModel::showStatus(int32_t code) {
    post(UserMessageKind::Status, code);
}

void AppModel::onConnected(int32_t statusCode, const DeviceInfo& info, const EncoderSettings& settings) {
    {
        // Info and settings are stored together under the lock, so the window never sees one
        // without the other.
        std::lock_guard guard(lock_);
        linkCopy_.deviceInfo = info;
        linkCopy_.encoderSettings = settings;
    }
    post(UserMessageKind::Connected, statusCode);
}

void AppModel::askMeridianFlip(int32_t question) {
    post(UserMessageKind::MeridianFlip, question);
}

void AppModel::onEncoderPositions(const EncoderPositions& positions) {
    {
        std::lock_guard guard(lock_);
        linkCopy_.positions = positions;
    }
    post(UserMessageKind::Positions, 0);
}

void AppModel::onPortClosed() {
    post(UserMessageKind::PortClosed, 0);
}

// Everything fits into the posted value: nothing to keep under the lock.
void AppModel::onPortOpenFailed(int32_t portNumber, int32_t reason, int32_t systemError) {
    post(UserMessageKind::PortOpenFailed, packPortOpenFailure({portNumber, reason, systemError}));
}

void AppModel::onMonitorSample(const MonitorSample& sample) {
    // A message is posted only when push returns true; several samples can then be collected by
    // one takeAll.
    if (monitorQueue_.push(sample)) post(UserMessageKind::MonitorSamples, 0);
}

void AppModel::onSettingsRead(const DeviceInfo& info, const EncoderSettings& settings) {
    {
        std::lock_guard guard(lock_);
        linkCopy_.deviceInfo = info;
        linkCopy_.encoderSettings = settings;
    }
    post(UserMessageKind::SettingsRead, 0);
}

void AppModel::post(UserMessageKind kind, int32_t value) {
    // The sender is loaded atomically. With no sender, the message is dropped and any stored data
    // waits for a later message.
    if (iWMUserSender* sender = userSender.load())
        sender->postUserMessage(static_cast<uint32_t>(kind), value);
}

// The message is only a doorbell for Connected and Positions: the data are copied now, so the
// window gets whatever the link stored last, however many messages were posted meanwhile.
void AppModel::handleUserMessage(uint32_t kind, int32_t value) {
    switch (static_cast<UserMessageKind>(kind)) {
        case UserMessageKind::Status:
            if (mainDlgCallback) mainDlgCallback->showStatus(value);
            return;
        case UserMessageKind::MeridianFlip:
            if (mainDlgCallback) mainDlgCallback->askMeridianFlip(value);
            return;
        case UserMessageKind::PortOpenFailed:
            if (mainDlgCallback) {
                const PortOpenFailure failure = unpackPortOpenFailure(value);
                mainDlgCallback->onPortOpenFailed(failure.portNumber, failure.reason, failure.systemError);
            }
            return;
        case UserMessageKind::Positions: {
            {
                std::lock_guard guard(lock_);
                // Copied under the lock, so the window works from a stable copy while the link
                // keeps writing linkCopy_.
                windowCopy.positions = linkCopy_.positions;
            }
            if (mainDlgCallback) mainDlgCallback->onEncoderPositions(windowCopy.positions);
            return;
        }
        case UserMessageKind::PortClosed:
            if (mainDlgCallback) mainDlgCallback->onPortClosed();
            return;
        case UserMessageKind::MonitorSamples: {
            uint32_t dropped = 0;
            // Empties the queue into monitorBatch_ and reports how many samples were lost. A
            // message that finds the queue already drained calls nothing.
            const size_t count = monitorQueue_.takeAll(monitorBatch_.data(), dropped);
            if (mainDlgCallback && count > 0) mainDlgCallback->onMonitorSamples(monitorBatch_.data(), count, dropped);
            return;
        }
        case UserMessageKind::SettingsRead: {
            {
                std::lock_guard guard(lock_);
                windowCopy.deviceInfo = linkCopy_.deviceInfo;
                windowCopy.encoderSettings = linkCopy_.encoderSettings;
            }
            if (mainDlgCallback) mainDlgCallback->onSettingsRead();
            return;
        }
        case UserMessageKind::Connected: {
            {
                std::lock_guard guard(lock_);
                windowCopy.deviceInfo = linkCopy_.deviceInfo;
                windowCopy.encoderSettings = linkCopy_.encoderSettings;
            }
            if (mainDlgCallback) mainDlgCallback->onConnected(value);
            return;
        }
    }
    // Any other kind is not ours.
}

void AppModel::connect(int32_t portNumber, int32_t baudRate) {
    // Without a link this does nothing.
    if (link) link->connect(portNumber, baudRate);
}

double AppModel::localSiderealTime() const {
    const sys::UtcTime t = clock_.now();
    const double jd = julianDate(t.year, t.month, t.day, t.hour, t.minute, t.second);
    // The longitude is converted from degrees to hours and added to Greenwich sidereal time. The
    // sum is not wrapped here, so it can fall outside 0..24.
    return greenwichSiderealTime(jd) + longitude / kDegreesPerHour;
}

}  // namespace qv2
