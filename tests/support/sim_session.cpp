/*
 * Counts the link's traffic through its trace sink and drives the real link against the simulator
 * one heartbeat at a time. FrameCounter tallies host requests that owe a reply, ordinary device
 * frames and unsolicited device frames, all under one mutex, so the test thread can read the
 * counts while frames arrive. SimSession's settle() compares the first two tallies, and tick(),
 * tickUntil() and connect() call it first, so each heartbeat they post lands after the replies it
 * depends on.
 */
#include "support/sim_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "model/status.h"
#include "support/wait.h"

namespace qv2::testing {

namespace {
// Requests the controller answers with a frame; the others (24, 32, 33, 35, 36, 50) get none.
bool expectsReply(uint8_t command) {
    switch (command) {
        case 24:
        case 32:
        case 33:
        case 35:
        case 36:
        case 50:
            return false;
        // Any command not listed counts as owed, so settle() waits for its reply until
        // settleTimeout.
        default:
            return true;
    }
}
}  // namespace

// Byte 2 is read as the command; the timestamp is not used.
void FrameCounter::onTraceFrame(TraceDirection direction, uint64_t, const uint8_t* frame, size_t length) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (direction == TraceDirection::DeviceToHost) {
        // A flood of unsolicited frames must not make the link look settled early.
        if (length > 2 && frame[2] == sim::ControllerModel::kUnsolicitedCommand)
            ++unsolicited_;
        else
            ++seen_;
        return;
    }
    // A host frame of two bytes or fewer is neither kept nor counted; longer ones are kept without
    // their first two bytes.
    if (length > 2) {
        host_.emplace_back(frame + 2, frame + length);
        if (expectsReply(frame[2])) ++owed_;
    }
}

size_t FrameCounter::repliesOwed() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return owed_;
}

size_t FrameCounter::repliesSeen() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
}

size_t FrameCounter::unsolicitedSeen() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return unsolicited_;
}

// Returns a copy taken under the lock, so the caller can walk it while the link goes on writing.
std::vector<std::vector<uint8_t>> FrameCounter::hostPayloads() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return host_;
}

SimSession::SimSession(const sim::SimulatorConfig& config, sim::TimeMode mode, const LinkTimings& timings)
    : host(config, mode), mode_(mode) {
    // A failed start is reported as a test failure, but the session is still built.
    EXPECT_TRUE(host.start()) << host.lastError();
    port = ports.registerPort(host.devicePath().c_str(), sys::PortKind::Simulator);
    link = std::make_unique<CommControl>(listener, model, ports, timings);
    link->setTraceSink(&trace);
}

SimSession::~SimSession() {
    // The link goes first, while the simulator it talks to is still running.
    link.reset();
    host.stop();
}

bool SimSession::settle() {
    // The counts only ever grow, so this holds once every reply owed so far has come; a withheld
    // reply makes it return false after settleTimeout.
    return eventually([&] { return trace.repliesSeen() >= trace.repliesOwed(); }, settleTimeout);
}

void SimSession::tick(int n) {
    for (int i = 0; i < n; ++i) {
        settle();
        // Taken before the heartbeat, so the wait below ends only once this very tick has been
        // handled.
        const uint64_t handled = link->ticksHandled();
        link->onHeartBeat();
        if (mode_ == sim::TimeMode::Manual) host.advance(kTick);
        EXPECT_TRUE(eventually([&] { return link->ticksHandled() > handled; }));
    }
}

bool SimSession::connect(int32_t baudRate) {
    const int connectedBefore = listener.connectedCount();
    const size_t statusesBefore = listener.statuses().size();
    const size_t owedBefore = trace.repliesOwed();  // read before: the request may go out at once
    link->connect(port, baudRate);
    // The link waits half a second after opening before it asks; then the chain runs on
    // replies and two ticks of pause.
    const auto cannotOpen = [&] {
        const auto st = listener.statuses();
        return std::find(st.begin() + statusesBefore, st.end(), int32_t(StatusCode::ErrorCannotOpenPort)) != st.end();
    };
    // A cannot-open status returns false even when a request did go out.
    if (!eventually([&] { return trace.repliesOwed() > owedBefore || cannotOpen(); }) || cannotOpen()) return false;
    // Ends when the connected count rises or the newest status is neither Connecting nor
    // TestingWithoutPort; 60 ticks are 15 s of simulated time.
    const bool ended = tickUntil(
        [&] {
            if (listener.connectedCount() > connectedBefore) return true;
            const auto s = listener.statuses();
            return s.size() > statusesBefore && s.back() != int32_t(StatusCode::Connecting) &&
                   s.back() != int32_t(StatusCode::TestingWithoutPort);
        },
        60);
    return ended && listener.connectedCount() > connectedBefore;
}

void SimSession::disconnect() {
    link->disconnect();
    EXPECT_TRUE(listener.waitForStatus(int32_t(StatusCode::ConnectionClosed)));
}

}  // namespace qv2::testing
