// A fake iNotificationListener that records what the link reports, for tests that drive the
// link and then look at its outcomes.
//
// The link thread calls the four listener operations; the test thread reads the records and
// waits for them. Every accessor returns a copy taken under the listener's lock, so a test
// may read while the link is still reporting.
//
//   RecordingListener listener;
//   ... link.connect(...) ...
//   ASSERT_TRUE(listener.waitFor([](const RecordingListener& l) { return l.connectedCount() == 1; }));
//   ASSERT_TRUE(listener.waitForStatus(static_cast<int32_t>(StatusCode::Ready)));
//
// Records grow until clear(); tests may allocate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "model/interfaces.h"
#include "model/records.h"

namespace qv2 {

struct RecordingListener : iNotificationListener {
    // One reported call, in the order of all calls. value is the status code (showStatus and
    // onConnected), the question (askMeridianFlip), the reason (onPortOpenFailed) or 0
    // (onEncoderPositions); the kinds are
    // the ones AppModel would post for the same call.
    struct Call {
        UserMessageKind kind;
        int32_t value;
        bool operator==(const Call&) const = default;
    };

    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    // iNotificationListener, called on the link thread.
    void showStatus(int32_t code) override;
    void onConnected(int32_t statusCode, const DeviceInfo& info, const EncoderSettings& settings) override;
    void askMeridianFlip(int32_t question) override;
    void onEncoderPositions(const EncoderPositions& positions) override;
    void onPortClosed() override;
    // Recorded as a call of kind PortOpenFailed whose value is the reason.
    void onPortOpenFailed(int32_t portNumber, int32_t reason, int32_t systemError) override;
    // Recorded as calls of kind MonitorSamples (value: the sequence) and SettingsRead.
    void onMonitorSample(const MonitorSample& sample) override;
    void onSettingsRead(const DeviceInfo& info, const EncoderSettings& settings) override;

    std::vector<Call> calls() const;
    std::vector<MonitorSample> samples() const;
    int settingsReadCount() const;
    std::vector<PortOpenFailure> portOpenFailures() const;
    // Codes of showStatus only, in order; the code that comes with onConnected is not among them.
    std::vector<int32_t> statuses() const;
    int connectedCount() const;
    int32_t lastConnectedStatus() const;  // -1 before the first onConnected
    DeviceInfo lastInfo() const;
    EncoderSettings lastSettings() const;
    std::vector<int32_t> questions() const;
    std::vector<EncoderPositions> positions() const;

    // Waits until predicate holds, checking at once and after every recorded call. The predicate
    // runs without the lock held, so it reads through the accessors above. Returns false when the
    // time-out passed first.
    bool waitFor(std::function<bool(const RecordingListener&)> predicate,
                 std::chrono::milliseconds timeout = kDefaultTimeout);
    // Waits until showStatus(code) has been recorded at any time since the last clear().
    bool waitForStatus(int32_t code, std::chrono::milliseconds timeout = kDefaultTimeout);

    // Forgets every record.
    void clear();

  private:
    void recorded();  // called with mutex_ held

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t changeCount_ = 0;

    std::vector<Call> calls_;
    std::vector<int32_t> statuses_;
    int connectedCount_ = 0;
    int32_t lastConnectedStatus_ = -1;
    DeviceInfo lastInfo_;
    EncoderSettings lastSettings_;
    std::vector<int32_t> questions_;
    std::vector<EncoderPositions> positions_;
    std::vector<PortOpenFailure> portOpenFailures_;
    std::vector<MonitorSample> samples_;
    int settingsReadCount_ = 0;
};

}  // namespace qv2
