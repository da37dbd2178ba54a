// Soak: the link against the real-time simulator for a bounded time (QV2_SOAK_SECONDS,
// default 120), with the heartbeat running, the test posting extra ticks, a random mix of
// operator commands, and now and then a burst of unsolicited frames behind a reply.
//
// After every round the requests the controller received are compared with those the test
// commanded and with those the link says it wrote: nothing lost, duplicated or reordered.
// Every report comes exactly as often as its command was given, and no error appears. The
// resident memory of the steady state stays flat (checked in the plain build; the
// AddressSanitizer build checks for leaks instead).

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "link/comm_control.h"
#include "link/heart_beat.h"
#include "model/app_model.h"
#include "model/status.h"
#include "sim/simulator_host.h"
#include "support/fixed_utc_clock.h"
#include "support/process_stats.h"
#include "support/wait.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Marks a sanitized build, detected through GCC's macros or Clang's `__has_feature`; it turns off
// the resident-memory check at the end of the soak.
#define QV2_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV2_SANITIZED_BUILD 1
#endif
#endif

namespace qv2::testing {
namespace {

using namespace std::chrono_literals;
using Payload = std::vector<uint8_t>;

// Used when the variable is unset, zero, negative or not a number. `atoi` gives 0 for "abc", so
// that falls back to 120, while "30s" reads as 30.
constexpr int kDefaultSoakSeconds = 120;
// Growth of the resident set allowed between the start of the steady state and the end.
constexpr uint64_t kResidentGrowthLimit = 2u << 20;
// Bounds each wait for a reply or report, so a stuck exchange fails the round instead of hanging
// the run.
constexpr auto kReplyTimeout = 5s;

std::chrono::seconds soakDuration() {
    const char* text = std::getenv("QV2_SOAK_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : kDefaultSoakSeconds;
    return std::chrono::seconds(seconds > 0 ? seconds : kDefaultSoakSeconds);
}

// Counts what the link reports; nothing grows however long the run.
class CountingListener : public iNotificationListener {
public:
    // Codes outside `[0, kStatusCodeCount)` go to the extra last slot, so an unknown code is
    // counted rather than indexing out of range.
    void showStatus(int32_t code) override {
        record([&] { ++statuses_[code >= 0 && code < kStatusCodeCount ? code : kStatusCodeCount]; });
    }
    void onConnected(int32_t, const DeviceInfo&, const EncoderSettings&) override {
        record([&] { ++connected_; });
    }
    void askMeridianFlip(int32_t) override {
        record([&] { ++questions_; });
    }
    void onEncoderPositions(const EncoderPositions&) override {
        record([&] { ++positions_; });
    }

    uint64_t status(StatusCode c) const {
        return read([&] { return statuses_[size_t(c)]; });
    }
    uint64_t unknownStatuses() const {
        return read([&] { return statuses_[kStatusCodeCount]; });
    }
    uint64_t connected() const {
        return read([&] { return connected_; });
    }
    uint64_t questions() const {
        return read([&] { return questions_; });
    }
    uint64_t positions() const {
        return read([&] { return positions_; });
    }

    // The predicate runs with the mutex released, because `done` usually calls the getters, which
    // lock the same non-recursive mutex. `record` notifies after every change, so every report
    // re-checks the condition.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = kReplyTimeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            lock.unlock();
            const bool holds = done();
            lock.lock();
            return holds;
        });
    }

private:
    template <typename Change>
    void record(Change change) {
        {
            // The change is made under the lock; the notify comes after the lock is released, so
            // woken waiters don't block on it at once.
            std::lock_guard<std::mutex> hold(mutex_);
            change();
        }
        changed_.notify_all();
    }
    template <typename Look>
    uint64_t read(Look look) const {
        std::lock_guard<std::mutex> hold(mutex_);
        return look();
    }

    // `mutable` so the const getters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // One slot per known status code plus one for every unknown code.
    std::array<uint64_t, kStatusCodeCount + 1> statuses_{};
    uint64_t connected_ = 0;
    uint64_t questions_ = 0;
    uint64_t positions_ = 0;
};

// Keeps the host frames of the current round and counts every device frame.
class RoundTrace : public iProtocolTraceSink {
public:
    // Host frames are kept without their first two bytes, so `host_` holds payloads comparable
    // with `Expected` and with the model's `receivedFrames()`. Frames shorter than that are
    // dropped. Device frames are only counted.
    void onTraceFrame(TraceDirection direction, uint64_t, const uint8_t* frame, size_t length) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (direction == TraceDirection::DeviceToHost) {
            ++deviceFrames_;
        } else if (length >= 2) {
            host_.emplace_back(frame + 2, frame + length);
        }
    }
    // Swapping leaves `host_` empty, so each call returns only the frames written since the
    // previous call.
    std::vector<Payload> takeHostPayloads() {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<Payload> taken;
        taken.swap(host_);
        return taken;
    }
    uint64_t deviceFrames() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return deviceFrames_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Payload> host_;
    uint64_t deviceFrames_ = 0;
};

// A request as the test expects it: the first `compared` bytes must match (a move's speed
// follows the speed curve and is checked elsewhere).
struct Expected {
    Payload payload;
    // Length of the prefix of `payload` that must match the written request. 3 for a move leaves
    // its speed bytes unchecked.
    size_t compared;
};

uint8_t axisMask(int direction) {
    // Directions 0–1 and 2–3 share a mask, and direction 4 (reached only through `stopMove`) gives
    // both bits. Anything outside 0–4 gives 0.
    static constexpr uint8_t kMasks[] = {0x40, 0x40, 0x80, 0x80, 0xC0};
    return direction >= 0 && direction <= 4 ? kMasks[direction] : 0;
}

// Little-endian, the byte order in which the expected 32-bit request values are built.
Payload le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Payload concat(std::initializer_list<Payload> parts) {
    Payload out;
    for (const Payload& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Soak, MixedTrafficForMinutes) {
    const std::chrono::seconds duration = soakDuration();
    std::printf("soak: %lld s (QV2_SOAK_SECONDS)\n", static_cast<long long>(duration.count()));

    const sim::SimulatorConfig config;
    sim::SimulatorHost host(config, sim::TimeMode::RealTime);
    ASSERT_TRUE(host.start()) << host.lastError();
    sys::PortDirectory ports;
    // The link addresses the simulator's device by this id, not by its path.
    const int32_t port = ports.registerPort(host.devicePath().c_str(), sys::PortKind::Simulator);

    FixedUtcClock clock;
    AppModel model{clock};
    CountingListener listener;
    RoundTrace trace;
    HeartBeat heartBeat;
    auto link = std::make_unique<CommControl>(listener, model, ports);
    link->setTraceSink(&trace);
    heartBeat.setListener(link.get());
    heartBeat.start();

    link->connect(port, 115200);
    ASSERT_TRUE(listener.waitFor([&] { return listener.connected() == 1; }));
    // Drops the handshake's host frames, so the first round compares only its own requests.
    trace.takeHostPayloads();
    // The seven handshake requests are answered by one frame each.
    uint64_t requestsSent = 7;
    uint64_t deviceFramesOwed = 7;
    // All seven handshake replies must have been seen before round traffic starts, or a late one
    // would be counted in round 0.
    ASSERT_TRUE(eventually([&] { return trace.deviceFrames() == deviceFramesOwed; }));

    // A fixed seed makes the command mix the same on every run of the same length.
    std::mt19937 generator(20240613);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(generator);
    };
    // Quarter revolutions of each axis, the values the pier-side request is expected to carry.
    const uint32_t quarterRa = config.axis[0].microstepsPerRev / 4;
    const uint32_t quarterDec = config.axis[1].microstepsPerRev / 4;
    // The simulator's own encoder format, so each format write sends back what the controller
    // already holds and the state between rounds stays unchanged.
    const uint8_t trueFormat[8] = {
        config.settings.format[0].flags,      config.settings.format[0].leadingBits,
        config.settings.format[0].bitsPerRev, config.settings.format[0].revBits,
        config.settings.format[1].flags,      config.settings.format[1].leadingBits,
        config.settings.format[1].bitsPerRev, config.settings.format[1].revBits};

    uint64_t moves = 0, stops = 0, calibrations = 0, stores = 0, reads = 0, rounds = 0, bursts = 0;
    uint64_t residentAtSteadyState = 0;
    const auto start = std::chrono::steady_clock::now();
    // Memory is first sampled a quarter into the run, after start-up allocations; a 120 s soak
    // samples at about 30 s.
    const auto steadyStateStart = start + duration / 4;
    const auto end = start + duration;

    while (std::chrono::steady_clock::now() < end) {
        std::vector<Expected> expected;
        // One to eight commands per round. Each adds one expected request, except the heartbeat
        // tick in case 7, which adds none.
        for (int n = pick(1, 8); n > 0; --n) {
            switch (pick(0, 7)) {
                case 0:
                case 1: {
                    const int direction = pick(0, 3);
                    link->startMove(direction, pick(0, 31));
                    // Only command, the byte after it and the axis mask are compared; the speed
                    // bytes follow the speed curve.
                    expected.push_back({{35, 0, axisMask(direction)}, 3});
                    ++moves;
                    break;
                }
                case 2: {
                    const int direction = pick(0, 4);
                    link->stopMove(direction);
                    expected.push_back({{33, 0, axisMask(direction)}, 3});
                    ++stops;
                    break;
                }
                case 3: {
                    const int on = pick(0, 1);
                    link->setTracking(on);
                    expected.push_back({{36, 0, uint8_t(on)}, 3});
                    break;
                }
                case 4: {
                    const int flags = pick(0, 3);
                    link->setMotorReverse(flags, config.settings.motorReverseCompanion);
                    expected.push_back(
                        {{50, 0, 0xC0, uint8_t(flags), config.settings.motorReverseCompanion}, 5});
                    break;
                }
                case 5: {
                    const uint8_t* f = trueFormat;
                    link->writeEncoderFormat(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
                    expected.push_back({concat({{24, 1}, Payload(f, f + 8)}), 10});
                    break;
                }
                case 6: {
                    const bool east = pick(0, 1) == 0;
                    link->setPierSide(east ? 1 : 3);
                    // `0u - quarter` wraps to the 32-bit two's-complement form of minus a quarter
                    // revolution, and `le32` then encodes it. East sends minus on RA and plus on
                    // Dec; west sends the reverse.
                    const uint32_t ra = east ? 0u - quarterRa : quarterRa;
                    const uint32_t dec = east ? quarterDec : 0u - quarterDec;
                    expected.push_back({concat({{32, 1, 0xC0}, le32(ra), le32(dec)}), 11});
                    break;
                }
                // A tick expects no request. The equal-count check below therefore also requires
                // that these extra ticks write nothing in a round.
                default:
                    link->onHeartBeat();
                    break;
            }
        }

        // One exchange the controller answers, now and then with a burst of frames behind.
        const bool burst = rounds % 5 == 4;
        const int extraFrames = burst ? pick(20, 60) : 0;
        if (burst) {
            sim::SimulatorFaults faults;
            // Set just before the one exchange and cleared right after it, so only that reply
            // carries 20 to 60 unsolicited frames behind it.
            faults.extraFramesPerReply = extraFrames;
            host.setFaults(faults);
            ++bursts;
        }
        switch (pick(0, 3)) {
            case 0:
            case 1: {
                // Sampled before the command, so the wait needs exactly one new report and a
                // report left over from earlier can't satisfy it.
                const uint64_t before = listener.positions();
                link->readEncoders(0);
                expected.push_back({{122, 1}, 2});
                ASSERT_TRUE(listener.waitFor([&] { return listener.positions() == before + 1; }))
                    << "round " << rounds;
                ++reads;
                break;
            }
            case 2: {
                const uint64_t before = listener.status(StatusCode::CalibrationUpdated);
                const uint8_t flags = uint8_t(pick(0, 3));
                // Any 32-bit values; the request must carry them unchanged, little-endian after
                // the flags byte.
                const uint32_t ra = generator(), dec = generator();
                link->writeEncoderCalibration(flags, ra, dec);
                expected.push_back({concat({{124, 1, flags}, le32(ra), le32(dec)}), 11});
                ASSERT_TRUE(listener.waitFor([&] {
                    return listener.status(StatusCode::CalibrationUpdated) == before + 1;
                })) << "round "
                    << rounds;
                ++calibrations;
                break;
            }
            default: {
                const uint64_t before = listener.status(StatusCode::ParametersStored);
                link->storeSettings();
                expected.push_back({{13, 1}, 2});
                ASSERT_TRUE(listener.waitFor([&] {
                    return listener.status(StatusCode::ParametersStored) == before + 1;
                })) << "round "
                    << rounds;
                ++stores;
                break;
            }
        }
        if (burst) host.setFaults({});
        // One reply plus the burst's extra frames. The commands before the exchange add no device
        // frames to this count.
        deviceFramesOwed += 1 + extraFrames;
        // Includes the exchange's own request, which was pushed onto `expected` above.
        requestsSent += expected.size();
        // The burst has been read before the next exchange, so that no frame of it can pass
        // for the next reply.
        ASSERT_TRUE(eventually([&] { return trace.deviceFrames() == deviceFramesOwed; }, kReplyTimeout))
            << "round " << rounds << ": " << trace.deviceFrames() << " of " << deviceFramesOwed
            << " device frames";
        // The controller must have counted every request sent so far, not just replied to the last
        // one.
        ASSERT_TRUE(host.waitForRequestCount(requestsSent, kReplyTimeout)) << "round " << rounds;

        const std::vector<Payload> written = trace.takeHostPayloads();
        // Equal counts mean nothing was lost or duplicated. The in-order prefix comparison below
        // catches reordering and wrong contents.
        ASSERT_EQ(written.size(), expected.size()) << "round " << rounds;
        for (size_t i = 0; i < expected.size(); ++i) {
            const Expected& e = expected[i];
            ASSERT_GE(written[i].size(), e.compared) << "round " << rounds << " request " << i;
            ASSERT_TRUE(std::equal(e.payload.begin(), e.payload.begin() + e.compared, written[i].begin()))
                << "round " << rounds << " request " << i;
        }
        bool receivedAsWritten = false;
        // The last `written.size()` frames the model received must equal, byte for byte and in
        // order, what the link reports writing, and its total request count must match
        // `requestsSent`.
        host.inspect([&](const sim::ControllerModel& m) {
            const auto& received = m.receivedFrames();
            receivedAsWritten = m.requestCount() == requestsSent && received.size() >= written.size() &&
                                std::equal(written.begin(), written.end(), received.end() - written.size());
        });
        ASSERT_TRUE(receivedAsWritten) << "round " << rounds;

        ++rounds;
        // Taken once, in the first round that ends after `steadyStateStart`.
        if (residentAtSteadyState == 0 && std::chrono::steady_clock::now() >= steadyStateStart)
            residentAtSteadyState = residentBytes();
        std::this_thread::sleep_for(1ms);
    }
    const uint64_t residentAtEnd = residentBytes();

    // Each report must come exactly once per command counted by the test: `ManualMovement` per
    // move, `Ready` per stop, and so on.
    EXPECT_EQ(listener.status(StatusCode::ManualMovement), moves);
    EXPECT_EQ(listener.status(StatusCode::Ready), stops);
    EXPECT_EQ(listener.status(StatusCode::CalibrationUpdated), calibrations);
    EXPECT_EQ(listener.status(StatusCode::ParametersStored), stores);
    EXPECT_EQ(listener.positions(), reads);
    // No error, unknown status or meridian question may appear at any point, and the link must
    // have connected only once.
    EXPECT_EQ(listener.status(StatusCode::ErrorCommunication), 0u);
    EXPECT_EQ(listener.status(StatusCode::ErrorNotConnectedYet), 0u);
    EXPECT_EQ(listener.unknownStatuses(), 0u);
    EXPECT_EQ(listener.questions(), 0u);
    EXPECT_EQ(listener.connected(), 1u);

    std::printf(
        "soak: %llu rounds, %llu requests, %llu device frames (%llu bursts); resident %llu kB -> %llu kB\n",
        static_cast<unsigned long long>(rounds), static_cast<unsigned long long>(requestsSent),
        static_cast<unsigned long long>(deviceFramesOwed), static_cast<unsigned long long>(bursts),
        static_cast<unsigned long long>(residentAtSteadyState / 1024),
        static_cast<unsigned long long>(residentAtEnd / 1024));
#ifndef QV2_SANITIZED_BUILD
    // Fails if no round ended after the quarter mark, because then there would be no baseline for
    // the comparison.
    ASSERT_NE(residentAtSteadyState, 0u);
    // `2u << 20` allows 2,097,152 bytes (2 MiB) of growth from the steady-state sample to the end.
    EXPECT_LT(residentAtEnd, residentAtSteadyState + kResidentGrowthLimit);
#endif

    // Disconnect and wait for `ConnectionClosed`. Then clear the heartbeat's listener and stop the
    // heartbeat before `link.reset()`, so the heartbeat no longer holds the pointer given by
    // `setListener(link.get())` when the link is destroyed.
    link->disconnect();
    EXPECT_TRUE(listener.waitFor([&] { return listener.status(StatusCode::ConnectionClosed) == 1; }));
    heartBeat.clearListener();
    heartBeat.stop();
    link.reset();
}

}  // namespace
}  // namespace qv2::testing
