// AppModel: the one way results of the controller link reach the window.
//
// The link thread reports through iNotificationListener. Data are stored in linkCopy under
// the lock and the window is asked, through iWMUserSender, to post itself a message (kind,
// value). When the window thread handles that message it calls handleUserMessage(), which
// copies the data into windowCopy under the same lock and then calls iMainDlgCallback
// outside it. The link thread never waits for the window thread; the lock is held only for
// fixed-size copies.
//
// It also holds the observer's longitude and gives the local sidereal time, and forwards the
// window's connect request to the link.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "model/interfaces.h"
#include "model/monitor_sample_queue.h"
#include "model/records.h"
#include "sys/utc_clock.h"

namespace qv2 {

class AppModel : public iNotificationListener, public iSiderealClock {
public:
    static constexpr double kDefaultLongitude = 19.5;  // degrees, east positive

    explicit AppModel(const sys::UtcClock& clock = sys::systemUtcClock());
    ~AppModel() override = default;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // iNotificationListener, link thread.
    void showStatus(int32_t code) override;
    void onConnected(int32_t statusCode, const DeviceInfo& info, const EncoderSettings& settings) override;
    void askMeridianFlip(int32_t question) override;
    void onEncoderPositions(const EncoderPositions& positions) override;
    void onPortClosed() override;
    void onPortOpenFailed(int32_t portNumber, int32_t reason, int32_t systemError) override;
    void onMonitorSample(const MonitorSample& sample) override;
    void onSettingsRead(const DeviceInfo& info, const EncoderSettings& settings) override;

    static constexpr size_t kMonitorQueueSize = MonitorSampleQueue::kCapacity;

    // Window thread: one posted user message.
    void handleUserMessage(uint32_t kind, int32_t value);

    // Window thread: forwards to link->connect unchanged.
    void connect(int32_t portNumber, int32_t baudRate);

    // The clock sidereal time is read from; the window shows the times of readings with it.
    const sys::UtcClock& clock() const { return clock_; }

    // Hours; any thread. Not wrapped into [0, 24).
    double localSiderealTime() const override;

    // The defaults the window side starts with; the link copies their format as its own.
    const EncoderSettings& defaultEncoderSettings() const { return windowCopy.encoderSettings; }

    // Set directly by start-up and shut-down.
    iQV2Control* link = nullptr;
    // Atomic: start-up sets it on the window thread once the link thread is already running.
    std::atomic<iWMUserSender*> userSender = nullptr;
    iMainDlgCallback* mainDlgCallback = nullptr;
    const double longitude = kDefaultLongitude;

    // Window thread only.
    ControllerData windowCopy;

private:
    void post(UserMessageKind kind, int32_t value);

    std::mutex lock_;
    ControllerData linkCopy_;
    MonitorSampleQueue monitorQueue_;
    // Window thread: where a batch of readings is copied to before the callback sees it.
    std::array<MonitorSample, MonitorSampleQueue::kCapacity> monitorBatch_{};
    const sys::UtcClock& clock_;
};

}  // namespace qv2
