/*
 * Records every listener callback under one lock: each callback appends a Call to the ordered log,
 * updates the record for its kind and calls recorded(), which bumps a change counter and wakes
 * waiters. Accessors return copies taken under the same lock, waitFor blocks the test thread until
 * a predicate over those copies holds, and clear resets every record and also counts as a change.
 */
#include "support/recording_listener.h"

#include <algorithm>
#include <utility>

namespace qv2 {

void RecordingListener::showStatus(int32_t code) {
    std::lock_guard guard(mutex_);
    calls_.push_back({UserMessageKind::Status, code});
    statuses_.push_back(code);
    recorded();
}

// The status goes only to calls_ and lastConnectedStatus_, never to statuses_, so waitForStatus
// does not see it.
void RecordingListener::onConnected(int32_t statusCode, const DeviceInfo& info,
                                    const EncoderSettings& settings) {
    std::lock_guard guard(mutex_);
    calls_.push_back({UserMessageKind::Connected, statusCode});
    ++connectedCount_;
    lastConnectedStatus_ = statusCode;
    lastInfo_ = info;
    lastSettings_ = settings;
    recorded();
}

void RecordingListener::askMeridianFlip(int32_t question) {
    std::lock_guard guard(mutex_);
    calls_.push_back({UserMessageKind::MeridianFlip, question});
    questions_.push_back(question);
    recorded();
}

void RecordingListener::onPortClosed() {
    std::lock_guard guard(mutex_);
    calls_.push_back({UserMessageKind::PortClosed, 0});
    recorded();
}

void RecordingListener::onEncoderPositions(const EncoderPositions& positions) {
    std::lock_guard guard(mutex_);
    calls_.push_back({UserMessageKind::Positions, 0});
    positions_.push_back(positions);
    recorded();
}

void RecordingListener::onMonitorSample(const MonitorSample& sample) {
    std::lock_guard guard(mutex_);
    // The sequence is narrowed to int32_t for the log, while samples_ keeps the full sample.
    calls_.push_back({UserMessageKind::MonitorSamples, int32_t(sample.sequence)});
    samples_.push_back(sample);
    recorded();
}

void RecordingListener::onSettingsRead(const DeviceInfo& info, const EncoderSettings& settings) {
    std::lock_guard guard(mutex_);
    calls_.push_back({UserMessageKind::SettingsRead, 0});
    // Shares lastInfo_ and lastSettings_ with onConnected, so they hold whichever of the two calls
    // came last.
    lastInfo_ = info;
    lastSettings_ = settings;
    ++settingsReadCount_;
    recorded();
}

std::vector<MonitorSample> RecordingListener::samples() const {
    std::lock_guard guard(mutex_);
    return samples_;
}

int RecordingListener::settingsReadCount() const {
    std::lock_guard guard(mutex_);
    return settingsReadCount_;
}

void RecordingListener::onPortOpenFailed(int32_t portNumber, int32_t reason, int32_t systemError) {
    std::lock_guard guard(mutex_);
    calls_.push_back({UserMessageKind::PortOpenFailed, reason});
    // The port number and system error are kept only here; the log holds just the reason.
    portOpenFailures_.push_back({portNumber, reason, systemError});
    recorded();
}

void RecordingListener::recorded() {
    // waitFor compares this counter, not the records, so any call wakes every waiter to check
    // again, even a call whose records the predicate ignores.
    ++changeCount_;
    changed_.notify_all();
}

std::vector<RecordingListener::Call> RecordingListener::calls() const {
    std::lock_guard guard(mutex_);
    return calls_;
}

std::vector<PortOpenFailure> RecordingListener::portOpenFailures() const {
    std::lock_guard guard(mutex_);
    return portOpenFailures_;
}

std::vector<int32_t> RecordingListener::statuses() const {
    std::lock_guard guard(mutex_);
    return statuses_;
}

int RecordingListener::connectedCount() const {
    std::lock_guard guard(mutex_);
    return connectedCount_;
}

int32_t RecordingListener::lastConnectedStatus() const {
    std::lock_guard guard(mutex_);
    return lastConnectedStatus_;
}

DeviceInfo RecordingListener::lastInfo() const {
    std::lock_guard guard(mutex_);
    return lastInfo_;
}

EncoderSettings RecordingListener::lastSettings() const {
    std::lock_guard guard(mutex_);
    return lastSettings_;
}

std::vector<int32_t> RecordingListener::questions() const {
    std::lock_guard guard(mutex_);
    return questions_;
}

std::vector<EncoderPositions> RecordingListener::positions() const {
    std::lock_guard guard(mutex_);
    return positions_;
}

bool RecordingListener::waitFor(std::function<bool(const RecordingListener&)> predicate,
                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        // The count taken before the predicate runs tells whether a call slipped in meanwhile,
        // so no wake-up is lost while the lock is released for the predicate.
        const uint64_t seen = changeCount_;
        lock.unlock();
        // Runs unlocked because the accessors lock mutex_, which is not recursive; holding it here
        // would deadlock.
        const bool holds = predicate(*this);
        lock.lock();
        if (holds) return true;
        // Waits for a change or the deadline. With seen = 3, a call made while the predicate ran
        // leaves the counter at 4, so this returns at once and the predicate runs again. If the
        // deadline passes with the counter unchanged, the result is false with no final check.
        if (!changed_.wait_until(lock, deadline, [&] { return changeCount_ != seen; })) return false;
    }
}

bool RecordingListener::waitForStatus(int32_t code, std::chrono::milliseconds timeout) {
    return waitFor(
        [code](const RecordingListener& listener) {
            // Searches the whole history since clear, so a status reported before the wait began
            // also counts.
            const std::vector<int32_t> seen = listener.statuses();
            return std::find(seen.begin(), seen.end(), code) != seen.end();
        },
        timeout);
}

void RecordingListener::clear() {
    std::lock_guard guard(mutex_);
    calls_.clear();
    statuses_.clear();
    connectedCount_ = 0;
    lastConnectedStatus_ = -1;
    lastInfo_ = DeviceInfo{};
    lastSettings_ = EncoderSettings{};
    questions_.clear();
    positions_.clear();
    portOpenFailures_.clear();
    samples_.clear();
    settingsReadCount_ = 0;
    // Signals waiters so that a pending waitFor checks its predicate again against the emptied
    // records.
    recorded();
}

}  // namespace qv2
