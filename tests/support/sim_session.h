// The real link (CommControl) against the controller simulator on a pseudo-terminal, with
// time in the test's hands: the simulator runs on a manual clock and the test posts the
// heartbeat ticks itself, advancing the simulator by 250 ms with each. Nothing here sleeps
// for the protocol's time.
//
// settle() waits until the link has taken in every reply the controller owes it, so a tick
// posted afterwards is handled after those replies (the channel keeps arrival order).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "link/comm_control.h"
#include "model/app_model.h"
#include "sim/simulator_host.h"
#include "support/fixed_utc_clock.h"
#include "support/recording_listener.h"
#include "sys/port_directory.h"

namespace qv2::testing {

// Counts the frames the link wrote and read, and keeps the host frames.
class FrameCounter : public iProtocolTraceSink {
public:
    void onTraceFrame(TraceDirection direction, uint64_t milliseconds, const uint8_t* frame, size_t length) override;
    size_t repliesOwed() const;  // requests written that the controller answers
    size_t repliesSeen() const;  // device frames other than the simulator's unsolicited ones
    size_t unsolicitedSeen() const;
    std::vector<std::vector<uint8_t>> hostPayloads() const;

private:
    mutable std::mutex mutex_;
    size_t owed_ = 0;
    size_t seen_ = 0;
    size_t unsolicited_ = 0;
    std::vector<std::vector<uint8_t>> host_;
};

class SimSession {
public:
    static constexpr std::chrono::milliseconds kTick{250};

    explicit SimSession(const sim::SimulatorConfig& config = {}, sim::TimeMode mode = sim::TimeMode::Manual,
                        const LinkTimings& timings = {});
    ~SimSession();

    // Connects and posts ticks until the handshake has ended one way or the other.
    bool connect(int32_t baudRate = 115200);
    void disconnect();
    // Posts `n` ticks, each after the link has taken in what it was owed, advancing the
    // simulator's clock (manual mode) by 250 ms with each.
    void tick(int n = 1);
    // Waits at most `settleTimeout`: tests whose controller withholds a reply set it short.
    bool settle();
    // Posts ticks until `done` holds or `maxTicks` have gone by.
    template <typename Predicate>
    bool tickUntil(Predicate done, int maxTicks) {
        for (int i = 0; i < maxTicks; ++i) {
            settle();
            if (done()) return true;
            tick();
        }
        settle();
        return done();
    }
    // Host payloads the link wrote since the last clear.
    std::vector<std::vector<uint8_t>> requests() const { return trace.hostPayloads(); }

    FixedUtcClock clock;
    AppModel model{clock};
    RecordingListener listener;
    sys::PortDirectory ports;
    sim::SimulatorHost host;
    FrameCounter trace;
    std::unique_ptr<CommControl> link;
    int32_t port = 0;
    std::chrono::milliseconds settleTimeout{5000};

private:
    sim::TimeMode mode_;
};

}  // namespace qv2::testing
