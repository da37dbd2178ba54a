// qv2-monitor-bench: the live monitor's figures against the simulator with real line timing.
//
//   qv2-monitor-bench           the full run (about half a minute)
//   qv2-monitor-bench --quick   a few seconds; rough figures, for the smoke test
//
// What is measured, and against what:
//   sample rate     monitor readings per second, as fast as the line allows, at 115200 and
//                   9600 baud; next to the wire's limit: request and reply bytes at 10 bits
//                   each plus the simulator's reply delay
//   stop latency    stopMove() until its frame has been written to the line (the link's own
//                   trace of it), while the monitor reads at full rate, and while a
//                   positioning is followed as well; percentiles over many stops
//   history memory  the resident size while an hour of readings at full rate goes through the
//                   window side's analysis and bounded history (fed as fast as they are taken,
//                   not in real time), sampled every ten minutes of readings

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "link/comm_control.h"
#include "link/heart_beat.h"
#include "model/app_model.h"
#include "model/status.h"
#include "sim/simulator_host.h"
#include "sys/port_directory.h"
#include "workbench/monitor_analysis.h"
#include "workbench/monitor_history.h"

namespace qv2::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// [122, 1] asks, [122, ra:4, dec:4] answers; each frame has a start and a length byte.
constexpr double kRequestBytes = 4;
constexpr double kReplyBytes = 11;

struct Listener final : iNotificationListener {
    std::atomic<int> connected{0}, samples{0}, questions{0};
    void showStatus(int32_t) override {}
    void onConnected(int32_t, const DeviceInfo&, const EncoderSettings&) override { ++connected; }
    void askMeridianFlip(int32_t) override { ++questions; }
    void onEncoderPositions(const EncoderPositions&) override {}
    void onMonitorSample(const MonitorSample&) override { ++samples; }
};

// Notes when the latest stop frame was written.
struct StopWatch final : iProtocolTraceSink {
    std::atomic<int64_t> writtenAt{0};
    void onTraceFrame(TraceDirection direction, uint64_t, const uint8_t* frame, size_t length) override {
        if (direction == TraceDirection::HostToDevice && length > 2 && frame[2] == 33)
            writtenAt.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    }
};

template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// A link connected to a paced simulator at `baud`.
class Rig {
public:
    explicit Rig(uint32_t baud) : host_(config(baud), sim::TimeMode::RealTime) {}
    ~Rig() {
        heartBeat_.stop();
        heartBeat_.clearListener();
        link_.reset();
        host_.stop();
    }

    bool connect(uint32_t baud) {
        if (!host_.start()) return false;
        const int32_t port = ports_.registerPort(host_.devicePath().c_str());
        link_ = std::make_unique<CommControl>(listener_, model_, ports_);
        link_->setTraceSink(&stopWatch_);
        heartBeat_.setListener(link_.get());
        heartBeat_.start();
        link_->connect(port, int32_t(baud));
        return waitUntil([&] { return listener_.connected.load() == 1; }, 15s);
    }

    CommControl& link() { return *link_; }
    Listener& listener() { return listener_; }
    StopWatch& stopWatch() { return stopWatch_; }
    double replyDelaySeconds() const { return replyDelay_.count() / 1e6; }

private:
    static sim::SimulatorConfig config(uint32_t baud) {
        sim::SimulatorConfig c;
        c.lineTiming.paced = true;
        c.lineTiming.baud = baud;
        return c;
    }

    std::chrono::microseconds replyDelay_ = sim::LineTiming{}.replyDelay;
    sim::SimulatorHost host_;
    sys::PortDirectory ports_;
    AppModel model_;
    Listener listener_;
    StopWatch stopWatch_;
    HeartBeat heartBeat_;
    std::unique_ptr<CommControl> link_;
};

void sampleRate(uint32_t baud, double seconds) {
    Rig rig(baud);
    if (!rig.connect(baud)) {
        std::printf("sample rate at %6u baud: could not connect\n", baud);
        return;
    }
    rig.link().setMonitor(0, 0);
    std::this_thread::sleep_for(300ms);  // past the first readings
    const int before = rig.listener().samples.load();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const int taken = rig.listener().samples.load() - before;
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    rig.link().setMonitor(-1, 0);
    const double rate = taken / elapsed;
    const double limit = 1.0 / ((kRequestBytes + kReplyBytes) * 10 / baud + rig.replyDelaySeconds());
    std::printf("sample rate at %6u baud: %7.1f readings/s   wire limit %7.1f/s   ratio %.3f\n", baud, rate, limit,
                rate / limit);
}

struct Percentiles {
    double p50, p99, max;
};

Percentiles percentiles(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    return {at(0.50), at(0.99), v.back()};
}

// Microseconds from stopMove() to its frame being written, `stops` times; with `positioning`
// a goto is under way (and its polls with it) each time the stop is given.
std::vector<double> stopLatencies(Rig& rig, int stops, bool positioning) {
    std::vector<double> latencies;
    latencies.reserve(size_t(stops));
    for (int i = 0; i < stops; ++i) {
        if (positioning) {
            rig.link().startPositioning(54000 * (i % 24), 324000 - 3600 * (i % 90));
            rig.link().answerMeridianFlip(kWithoutFlip);  // dropped when no question was asked
        } else {
            rig.link().startMove(i % 2 ? kWest : kEast, 6);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + i % 11));
        const int64_t before = rig.stopWatch().writtenAt.load();
        const auto asked = Clock::now();
        rig.link().stopMove(kAllAxes);
        if (!waitUntil([&] { return rig.stopWatch().writtenAt.load(std::memory_order_acquire) != before; }, 2s))
            continue;
        const Clock::time_point written{Clock::duration(rig.stopWatch().writtenAt.load())};
        latencies.push_back(std::chrono::duration<double, std::micro>(written - asked).count());
    }
    return latencies;
}

void stopLatency(int stops) {
    constexpr uint32_t kBaud = 115200;
    Rig rig(kBaud);
    if (!rig.connect(kBaud)) {
        std::printf("stop latency: could not connect\n");
        return;
    }
    rig.link().setMonitor(0, 1);
    for (const bool positioning : {false, true}) {
        const std::vector<double> v = stopLatencies(rig, stops, positioning);
        if (v.empty()) {
            std::printf("stop latency: no stop frame seen\n");
            continue;
        }
        const Percentiles p = percentiles(v);
        std::printf("stop latency, monitor at full rate%s: p50 %6.0f us  p99 %6.0f us  max %6.0f us  (%zu stops)\n",
                    positioning ? " + positioning" : "              ", p.p50, p.p99, p.max, v.size());
    }
    rig.link().setMonitor(-1, 0);
}

long residentKilobytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long pages = 0, resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? resident * 4 : -1;
}

// An hour of readings at `perSecond` through the analysis and the history the window keeps.
void historyMemory(double perSecond, int minutes) {
    workbench::MonitorAnalysis analysis;
    DeviceInfo info;
    info.raMicrosteps = info.decMicrosteps = 1843200;
    info.raMaxSpeed = info.decMaxSpeed = 16800;
    analysis.setDevice(info);
    workbench::MonitorHistory history;
    MonitorSample s;
    s.format.raBitsPerRev = 24;
    s.format.decBitsPerRev = 23;
    s.raManualSpeed = 84;
    const int64_t step = int64_t(1e6 / perSecond);
    std::printf("history memory, %.0f readings/s:", perSecond);
    for (int minute = 0; minute <= minutes; ++minute) {
        if (minute % 10 == 0) std::printf("  %2d min %ld kB", minute, residentKilobytes());
        for (int i = 0; i < int(60 * perSecond); ++i) {
            s.monotonicMicros += step;
            s.utcMicros += step;
            s.raCount += 765 / uint32_t(perSecond) + 1;
            ++s.sequence;
            history.add(analysis.add(s));
        }
    }
    std::printf("\n");
}

}  // namespace
}  // namespace qv2::bench

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    using namespace qv2::bench;
    sampleRate(115200, quick ? 1.0 : 5.0);
    sampleRate(9600, quick ? 1.0 : 5.0);
    stopLatency(quick ? 30 : 300);
    historyMemory(300, quick ? 10 : 60);
    return 0;
}
