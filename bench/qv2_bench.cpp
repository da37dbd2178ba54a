// qv2-bench: the link's figures on this machine, printed as one table.
//
//   qv2-bench           the full run (about a minute)
//   qv2-bench --quick   a few seconds; rough figures, for the smoke test
//
// What is measured, and against what:
//   command to wire     an iQV2Control call until the last byte of its host frame can be read
//                       at the far end of the pseudo-terminal; next to the floor, a raw write
//                       of a frame on the same pair read the same way
//   wire to listener    the controller end writing a reply until onEncoderPositions is
//                       called; next to the floor, a raw write read by a thread waiting the
//                       way the link's reader waits
//   channel throughput  heartbeat messages through CommControl with no port open: posted
//                       under the channel lock, read, reassembled and dispatched by the link
//                       thread
//   parser throughput   bytes through DeviceFrameParser
//   allocations         operator new calls per command message, device frame and tick, with
//                       the link connected (the whole process counted)
//   wake-ups            context switches per second of the link's threads while connected
//                       and idle, with the heartbeat running; the simulator runs in a child
//                       process so that its own wake-ups are not counted
//   connect             connect() until onConnected against the real-time simulator, next to
//                       the waits the handshake has by design
// The figures of the first two rows come from a controller the bench plays by hand on a
// pseudo-terminal, so that nothing else runs in the process.

#include <pthread.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "link/comm_control.h"
#include "link/frames.h"
#include "link/heart_beat.h"
#include "model/app_model.h"
#include "model/status.h"
#include "sim/controller_model.h"
#include "simulator_child.h"
#include "sys/serial_port.h"
#include "sys/virtual_serial_line.h"
#include "thread_stats.h"

namespace qv2::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kReadTimeout{2000};
constexpr std::chrono::milliseconds kQuietLine{50};
constexpr double kTicksPerSecond = 1000.0 / HeartBeat::kTickInterval.count();

struct Settings {
    bool quick = false;
    int latencySamples = 2000;
    int latencyBlocks = 10;
    int allocationRounds = 2000;
    int channelMessages = 2000000;
    double parserSeconds = 1.0;
    int connects = 5;
    std::chrono::seconds idleWindow{5};
};

int64_t nanosSince(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
}

struct Percentiles {
    double p50Us = 0;
    double p99Us = 0;
};

Percentiles percentiles(std::vector<int64_t> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, size_t(q * samples.size()))] / 1000.0;
    };
    return {at(0.50), at(0.99)};
}

// Records what the link reports, with the moment of the call, without allocating.
class BenchListener : public iNotificationListener {
public:
    void showStatus(int32_t code) override {
        lastStatus.store(code);
        statuses.fetch_add(1);
        statuses.notify_all();
    }
    void onConnected(int32_t, const DeviceInfo&, const EncoderSettings&) override {
        connectedAt.store(Clock::now().time_since_epoch().count());
        connected.fetch_add(1);
        connected.notify_all();
    }
    void askMeridianFlip(int32_t) override {}
    void onEncoderPositions(const EncoderPositions&) override {
        positionsAt.store(Clock::now().time_since_epoch().count());
        positions.fetch_add(1);
        positions.notify_all();
    }

    std::atomic<int32_t> lastStatus{-1};
    std::atomic<uint64_t> statuses{0};
    std::atomic<uint64_t> connected{0};
    std::atomic<Clock::rep> connectedAt{0};
    std::atomic<uint64_t> positions{0};
    std::atomic<Clock::rep> positionsAt{0};
};

// Counts the device frames the link took in.
class FrameCountingTrace : public iProtocolTraceSink {
public:
    void onTraceFrame(TraceDirection direction, uint64_t, const uint8_t*, size_t) override {
        if (direction == TraceDirection::DeviceToHost) deviceFrames.fetch_add(1);
    }
    std::atomic<uint64_t> deviceFrames{0};
};

template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// Reads exactly `count` bytes from the controller end; false on time-out.
bool readExactly(sys::VirtualSerialLine& line, sys::Event& never, uint8_t* out, size_t count) {
    size_t have = 0;
    while (have < count) {
        size_t got = 0;
        if (line.read(out + have, count - have, got, never, kReadTimeout) !=
            sys::VirtualSerialLine::ReadResult::Data)
            return false;
        have += got;
    }
    return true;
}

// ---- floors: the same pseudo-terminal pair without the link -------------------------------

// A frame written on the port side, read at the controller end.
void floorPortToController(sys::VirtualSerialLine& line, int samples, std::vector<int64_t>& out) {
    sys::SerialPort port;
    if (port.open(line.devicePath(), 115200) != sys::SerialPort::OpenResult::Ok) return;
    sys::Event never(sys::Event::Reset::Manual);
    const uint8_t frame[5] = {0xAA, 0x03, 36, 0, 1};
    uint8_t in[5];
    size_t written = 0;
    for (int i = 0; i < samples; ++i) {
        const auto t0 = Clock::now();
        port.write(frame, sizeof frame, kReadTimeout, written);
        if (!readExactly(line, never, in, sizeof in)) break;
        out.push_back(nanosSince(t0, Clock::now()));
    }
}

// A frame written at the controller end, read by a thread that waits on the port the way
// the link's serial reader does.
void floorControllerToPort(sys::VirtualSerialLine& line, int samples, std::vector<int64_t>& out) {
    sys::SerialPort port;
    if (port.open(line.devicePath(), 115200) != sys::SerialPort::OpenResult::Ok) return;
    sys::Event stop(sys::Event::Reset::Manual);
    std::atomic<uint64_t> framesRead{0};
    std::atomic<Clock::rep> readAt{0};
    constexpr size_t kFrameLength = 11;
    std::thread reader([&] {
        uint8_t bytes[128];
        size_t have = 0;
        for (;;) {
            size_t got = 0;
            if (port.read(bytes, sizeof bytes, got, stop) != sys::SerialPort::ReadResult::Data) return;
            have += got;
            if (have >= kFrameLength) {
                have -= kFrameLength;
                readAt.store(Clock::now().time_since_epoch().count());
                framesRead.fetch_add(1);
                framesRead.notify_all();
            }
        }
    });
    const uint8_t frame[kFrameLength] = {0x55, 9, 122, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < samples; ++i) {
        const uint64_t before = framesRead.load();
        const auto t0 = Clock::now();
        line.write(frame, sizeof frame);
        uint64_t now = before;
        while ((now = framesRead.load()) == before) framesRead.wait(before);
        out.push_back(readAt.load() - t0.time_since_epoch().count());
    }
    stop.set();
    reader.join();
}

// Runs the calling thread on one CPU only; -1 lets it run anywhere again.
void pinToCpu(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (long c = 0; c < cpus; ++c)
        if (cpu < 0 || c == cpu) CPU_SET(c, &set);
    ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

// One hand-off between threads as the link's threads do it: an event set by one thread
// wakes another that waits on it. The link adds one such hop to each direction of the floor.
// With `otherCpu` the two threads run on different CPUs, so that each wake-up has to bring
// an idle CPU back (on a virtual machine, a halted virtual CPU).
void threadHandOff(int samples, bool otherCpu, std::vector<int64_t>& out) {
    sys::Event go(sys::Event::Reset::Auto);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> woken{0};
    std::atomic<Clock::rep> wokenAt{0};
    if (otherCpu) pinToCpu(0);
    std::thread waiter([&] {
        pinToCpu(otherCpu ? 1 : 0);
        for (;;) {
            if (go.wait(sys::kWaitForever) != sys::Event::WaitResult::First || stop.load()) return;
            wokenAt.store(Clock::now().time_since_epoch().count());
            woken.fetch_add(1);
            woken.notify_all();
        }
    });
    for (int i = 0; i < samples; ++i) {
        const uint64_t before = woken.load();
        const auto t0 = Clock::now();
        go.set();
        while (woken.load() == before) woken.wait(before);
        out.push_back(wokenAt.load() - t0.time_since_epoch().count());
    }
    stop = true;
    go.set();
    waiter.join();
    pinToCpu(-1);
}

// ---- the link against a controller played by hand -----------------------------------------

class HandPlayedLink {
public:
    bool open() { return line_.open(); }
    sys::VirtualSerialLine& line() { return line_; }

    // Connects and plays the handshake with the simulator's model; ticks are posted whenever
    // the line is quiet, which ends the pause after identification.
    bool connect() {
        if (!link_) {
            port_ = ports_.registerPort(line_.devicePath());
            link_ = std::make_unique<CommControl>(listener_, model_, ports_, LinkTimings{1ms});
            link_->setTraceSink(&trace_);
        }
        const uint64_t connectedBefore = listener_.connected.load();
        sim::ControllerModel controller;
        link_->connect(port_, 115200);
        uint8_t bytes[256];
        std::vector<uint8_t> reply;
        const auto deadline = Clock::now() + 10s;
        while (listener_.connected.load() == connectedBefore && Clock::now() < deadline) {
            size_t got = 0;
            const auto result = line_.read(bytes, sizeof bytes, got, never_, kQuietLine);
            if (result == sys::VirtualSerialLine::ReadResult::Data) {
                controller.receive(bytes, got);
                while (controller.takeDueWrite(reply)) line_.write(reply.data(), reply.size());
            } else if (result == sys::VirtualSerialLine::ReadResult::TimedOut) {
                link_->onHeartBeat();
            } else {
                return false;
            }
        }
        return listener_.connected.load() > connectedBefore;
    }

    bool disconnect() {
        const uint64_t statusesBefore = listener_.statuses.load();
        link_->disconnect();
        return waitUntil([&] {
            return listener_.statuses.load() > statusesBefore &&
                   listener_.lastStatus.load() == code(StatusCode::ConnectionClosed);
        });
    }

    void commandToWire(int samples, std::vector<int64_t>& out) {
        uint8_t frame[5];
        for (int i = 0; i < samples; ++i) {
            const auto t0 = Clock::now();
            link_->setTracking(i & 1);
            if (!readExactly(line_, never_, frame, sizeof frame)) break;
            out.push_back(nanosSince(t0, Clock::now()));
        }
    }

    void wireToListener(int samples, std::vector<int64_t>& out) {
        const uint8_t reply[11] = {0x55, 9, 122, 1, 2, 3, 4, 5, 6, 7, 8};
        uint8_t request[4];
        for (int i = 0; i < samples; ++i) {
            link_->readEncoders(0);
            if (!readExactly(line_, never_, request, sizeof request)) break;
            const uint64_t before = listener_.positions.load();
            const auto t0 = Clock::now();
            line_.write(reply, sizeof reply);
            while (listener_.positions.load() == before) listener_.positions.wait(before);
            out.push_back(listener_.positionsAt.load() - t0.time_since_epoch().count());
        }
    }

    // Heap allocations per command message (each also writes one host frame).
    double allocationsPerCommand(int rounds) {
        uint8_t frame[5];
        const uint64_t before = allocationCount();
        for (int i = 0; i < rounds; ++i) {
            link_->setTracking(i & 1);
            if (!readExactly(line_, never_, frame, sizeof frame)) return -1;
        }
        return double(allocationCount() - before) / rounds;
    }

    // ... per device frame received (frames nobody awaits, dropped by the protocol).
    double allocationsPerFrame(int rounds) {
        const uint64_t seenBefore = trace_.deviceFrames.load();
        const uint64_t before = allocationCount();
        for (int i = 0; i < rounds; ++i) {
            const uint8_t frame[4] = {0x55, 2, 0xEE, uint8_t(i)};
            line_.write(frame, sizeof frame);
        }
        if (!waitUntil([&] { return trace_.deviceFrames.load() >= seenBefore + rounds; })) return -1;
        return double(allocationCount() - before) / rounds;
    }

    // ... per heartbeat tick while connected.
    double allocationsPerTick(int rounds) {
        const uint64_t handledBefore = link_->ticksHandled();
        const uint64_t before = allocationCount();
        for (int i = 0; i < rounds; ++i) link_->onHeartBeat();
        if (!waitUntil([&] { return link_->ticksHandled() >= handledBefore + rounds; })) return -1;
        return double(allocationCount() - before) / rounds;
    }

    // ... per whole exchange: read command, request, reply, report.
    double allocationsPerExchange(int rounds) {
        const uint8_t reply[11] = {0x55, 9, 122, 1, 2, 3, 4, 5, 6, 7, 8};
        uint8_t request[4];
        const uint64_t before = allocationCount();
        for (int i = 0; i < rounds; ++i) {
            const uint64_t reported = listener_.positions.load();
            link_->readEncoders(0);
            if (!readExactly(line_, never_, request, sizeof request)) return -1;
            line_.write(reply, sizeof reply);
            while (listener_.positions.load() == reported) listener_.positions.wait(reported);
        }
        return double(allocationCount() - before) / rounds;
    }

private:
    AppModel model_;
    BenchListener listener_;
    FrameCountingTrace trace_;
    sys::PortDirectory ports_;
    sys::VirtualSerialLine line_;
    sys::Event never_{sys::Event::Reset::Manual};
    int32_t port_ = 0;
    std::unique_ptr<CommControl> link_;
};

// ---- throughput ----------------------------------------------------------------------------

double channelMessagesPerSecond(int messages) {
    BenchListener listener;
    AppModel model;
    sys::PortDirectory ports;
    CommControl link(listener, model, ports);
    const auto t0 = Clock::now();
    for (int i = 0; i < messages; ++i) link.onHeartBeat();
    if (!waitUntil([&] { return link.ticksHandled() >= uint64_t(messages); }, 60000ms)) return -1;
    return messages / std::chrono::duration<double>(Clock::now() - t0).count();
}

double parserBytesPerSecond(double seconds) {
    // Replies as a session brings them: encoder counts, motion status, drive parameters.
    std::vector<uint8_t> stream;
    const auto append = [&](std::initializer_list<uint8_t> head, size_t payloadLength) {
        stream.push_back(0x55);
        stream.push_back(uint8_t(payloadLength));
        stream.insert(stream.end(), head);
        for (size_t i = head.size(); i < payloadLength; ++i) stream.push_back(uint8_t(i * 37));
    };
    while (stream.size() < (1u << 20)) {
        append({122}, 9);
        append({30, 1}, 4);
        append({21, 0}, 58);
        append({37, 1}, 2);
    }
    struct Sink : DeviceFrameParser::Handler {
        uint64_t frames = 0;
        uint64_t check = 0;
        void onDeviceFrame(const uint8_t* frame, uint8_t payloadLength) override {
            ++frames;
            check += frame[2 + payloadLength - 1];
        }
    } sink;
    DeviceFrameParser parser;
    uint64_t bytes = 0;
    const auto t0 = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        parser.parse(stream.data(), stream.size(), sink);
        bytes += stream.size();
        elapsed = Clock::now() - t0;
    } while (elapsed.count() < seconds);
    if (sink.frames == 0 || sink.check == 0) return -1;
    return bytes / elapsed.count();
}

// ---- against the simulator in a child process ----------------------------------------------

// Per second while connected and idle: wake-ups (voluntary switches) and preemptions.
struct ThreadRates {
    double wakeUps = 0;
    double preempted = 0;
};

struct IdleFigures {
    bool measured = false;
    ThreadRates heartBeat;
    ThreadRates link;
    ThreadRates reader;
    ThreadRates other;  // threads of the process not named above, the bench's own excluded
    std::vector<double> connectMs;
};

IdleFigures measureAgainstSimulator(const SimulatorChild& simulator, const Settings& settings) {
    IdleFigures figures;
    BenchListener listener;
    AppModel model;
    sys::PortDirectory ports;
    const int32_t port = ports.registerPort(simulator.devicePath().c_str(), sys::PortKind::Simulator);

    const std::vector<int> alone = threadIds();
    auto link = std::make_unique<CommControl>(listener, model, ports);
    const std::vector<int> withLink = threadIds();
    HeartBeat heartBeat;
    heartBeat.setListener(link.get());
    heartBeat.start();
    const std::vector<int> withHeartBeat = threadIds();

    std::vector<int> withReader;
    for (int i = 0; i < settings.connects; ++i) {
        const uint64_t connectedBefore = listener.connected.load();
        const auto t0 = Clock::now();
        link->connect(port, 115200);
        if (!waitUntil([&] { return listener.connected.load() > connectedBefore; }, 15000ms)) break;
        figures.connectMs.push_back((listener.connectedAt.load() - t0.time_since_epoch().count()) / 1e6);
        if (i + 1 == settings.connects) {
            withReader = threadIds();
            break;
        }
        const uint64_t statusesBefore = listener.statuses.load();
        link->disconnect();
        waitUntil([&] {
            return listener.statuses.load() > statusesBefore &&
                   listener.lastStatus.load() == code(StatusCode::ConnectionClosed);
        });
        // Start the next attempt at another point of the tick cycle.
        std::this_thread::sleep_for(std::chrono::milliseconds(97 * (i + 1) % 250));
    }

    if (int(figures.connectMs.size()) == settings.connects) {
        const std::vector<int> linkThread = newThreads(alone, withLink);
        const std::vector<int> heartBeatThread = newThreads(withLink, withHeartBeat);
        const std::vector<int> readerThread = newThreads(withHeartBeat, withReader);
        std::this_thread::sleep_for(1s);  // let the handshake's traffic die down
        const std::vector<ThreadSwitches> before = threadSwitches();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(settings.idleWindow);
        const std::vector<ThreadSwitches> after = threadSwitches();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const int self = int(::gettid());
        for (const ThreadSwitches& a : after) {
            ThreadSwitches earlier{a.tid, 0, 0};
            for (const ThreadSwitches& b : before)
                if (b.tid == a.tid) earlier = b;
            const ThreadRates rate{double(a.voluntary - earlier.voluntary) / seconds,
                                   double(a.involuntary - earlier.involuntary) / seconds};
            const auto is = [&](const std::vector<int>& v) {
                return std::find(v.begin(), v.end(), a.tid) != v.end();
            };
            ThreadRates* into = is(linkThread)        ? &figures.link
                                : is(heartBeatThread) ? &figures.heartBeat
                                : is(readerThread)    ? &figures.reader
                                : a.tid != self       ? &figures.other
                                                      : nullptr;
            if (into != nullptr) {
                into->wakeUps += rate.wakeUps;
                into->preempted += rate.preempted;
            }
        }
        figures.measured = true;
    }
    heartBeat.clearListener();
    heartBeat.stop();
    link.reset();
    return figures;
}

// ---- the table -----------------------------------------------------------------------------

void row(const char* measure, const std::string& result, const std::string& reference,
         const std::string& goal, bool met) {
    std::printf("| %s | %s | %s | %s | %s |\n", measure, result.c_str(), reference.c_str(), goal.c_str(),
                met ? "yes" : "**no**");
}

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

int run(const Settings& settings) {
    // Before any thread exists: fork() copies only the calling thread.
    SimulatorChild simulator;
    if (!simulator.running()) {
        std::fprintf(stderr, "qv2-bench: the simulator did not start\n");
        return 1;
    }

    HandPlayedLink hand;
    if (!hand.open()) {
        std::fprintf(stderr, "qv2-bench: cannot open a pseudo-terminal\n");
        return 1;
    }
    // Link and floor samples are taken in alternating blocks on the same pair, so that a
    // machine whose speed drifts (a virtual one above all) gives both the same conditions.
    std::vector<int64_t> floorOutSamples, floorInSamples, toWireSamples, toListenerSamples, sameCpuSamples,
        otherCpuSamples;
    const int perBlock = settings.latencySamples / settings.latencyBlocks;
    for (int block = 0; block < settings.latencyBlocks; ++block) {
        floorPortToController(hand.line(), perBlock, floorOutSamples);
        floorControllerToPort(hand.line(), perBlock, floorInSamples);
        threadHandOff(perBlock, false, sameCpuSamples);
        if (::sysconf(_SC_NPROCESSORS_ONLN) > 1) threadHandOff(perBlock, true, otherCpuSamples);
        if (!hand.connect()) {
            std::fprintf(stderr, "qv2-bench: the hand-played handshake failed\n");
            return 1;
        }
        hand.commandToWire(perBlock, toWireSamples);
        hand.wireToListener(perBlock, toListenerSamples);
        if (block + 1 < settings.latencyBlocks && !hand.disconnect()) {
            std::fprintf(stderr, "qv2-bench: disconnect failed\n");
            return 1;
        }
    }
    const Percentiles floorOut = percentiles(floorOutSamples);
    const Percentiles floorIn = percentiles(floorInSamples);
    const Percentiles toWire = percentiles(toWireSamples);
    const Percentiles toListener = percentiles(toListenerSamples);
    const Percentiles sameCpu = percentiles(sameCpuSamples);
    const Percentiles otherCpu = percentiles(otherCpuSamples);
    const double perCommand = hand.allocationsPerCommand(settings.allocationRounds);
    const double perFrame = hand.allocationsPerFrame(settings.allocationRounds);
    const double perTick = hand.allocationsPerTick(settings.allocationRounds);
    const double perExchange = hand.allocationsPerExchange(settings.allocationRounds);
    const double messagesPerSecond = channelMessagesPerSecond(settings.channelMessages);
    const double parserRate = parserBytesPerSecond(settings.parserSeconds);
    const IdleFigures idle = measureAgainstSimulator(simulator, settings);
    if (!idle.measured) {
        std::fprintf(stderr, "qv2-bench: could not connect to the simulator\n");
        return 1;
    }

    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
    utsname machine{};
    ::uname(&machine);
    std::printf("qv2-bench%s, %s, %s %s, %ld cores\n\n", settings.quick ? " --quick (rough figures)" : "",
                date, machine.sysname, machine.release, ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("| measure | result | reference | goal | met |\n|---|---|---|---|---|\n");
    row("command to wire, p50", format("%.1f µs", toWire.p50Us), format("floor %.1f µs", floorOut.p50Us),
        "≤ 2 × floor", toWire.p50Us <= 2 * floorOut.p50Us);
    row("command to wire, p99", format("%.1f µs", toWire.p99Us), format("floor %.1f µs", floorOut.p99Us),
        "≤ 4 × floor", toWire.p99Us <= 4 * floorOut.p99Us);
    row("wire to listener, p50", format("%.1f µs", toListener.p50Us), format("floor %.1f µs", floorIn.p50Us),
        "≤ 2 × floor", toListener.p50Us <= 2 * floorIn.p50Us);
    row("wire to listener, p99", format("%.1f µs", toListener.p99Us), format("floor %.1f µs", floorIn.p99Us),
        "≤ 4 × floor", toListener.p99Us <= 4 * floorIn.p99Us);
    std::printf("| thread hand-off (event) on one CPU, p50 / p99 | %.1f / %.1f µs | price of one hop | | |\n",
                sameCpu.p50Us, sameCpu.p99Us);
    std::printf(
        "| thread hand-off (event) to the other, idle CPU, p50 / p99 | %.1f / %.1f µs | price of one hop | | "
        "|\n",
        otherCpu.p50Us, otherCpu.p99Us);
    row("channel throughput (heartbeats through CommControl, no port)",
        format("%.0f messages/s", messagesPerSecond), "", "≥ 200000/s", messagesPerSecond >= 200000);
    row("device frame parser", format("%.0f MB/s", parserRate / 1e6), "", "≥ 100 MB/s", parserRate >= 100e6);
    row("allocations per command message (+ host frame)", format("%.3f", perCommand), "", "0",
        perCommand == 0);
    row("allocations per device frame", format("%.3f", perFrame), "", "0", perFrame == 0);
    row("allocations per tick", format("%.3f", perTick), "", "0", perTick == 0);
    row("allocations per read-encoders exchange", format("%.3f", perExchange), "", "0", perExchange == 0);
    const double linkSide = idle.link.wakeUps + idle.reader.wakeUps;
    row("wake-ups/s idle: link thread + serial reader",
        format("%.1f + %.1f", idle.link.wakeUps, idle.reader.wakeUps),
        format("ticks %.0f/s", kTicksPerSecond), "one per tick", linkSide <= kTicksPerSecond * 1.1);
    row("wake-ups/s idle: heartbeat thread", format("%.1f", idle.heartBeat.wakeUps),
        format("ticks %.0f/s", kTicksPerSecond), "one per tick",
        idle.heartBeat.wakeUps <= kTicksPerSecond * 1.1);
    std::vector<double> connect = idle.connectMs;
    std::sort(connect.begin(), connect.end());
    const double median = connect[connect.size() / 2];
    row("connect to onConnected (real-time simulator)",
        format("%.0f ms (%.0f to %.0f)", median, connect.front(), connect.back()),
        "by design 750 to 1000 ms (500 ms + two-tick pause)", "≤ 1250 ms", connect.back() <= 1250);
    std::printf(
        "\nwhile idle, preempted per second (load from elsewhere): link %.1f, reader %.1f, heartbeat %.1f;"
        " other threads: %.1f wake-ups/s\n",
        idle.link.preempted, idle.reader.preempted, idle.heartBeat.preempted, idle.other.wakeUps);
    return 0;
}

}  // namespace
}  // namespace qv2::bench

int main(int argc, char** argv) {
    qv2::bench::Settings settings;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            settings.quick = true;
            settings.latencySamples = 200;
            settings.latencyBlocks = 2;
            settings.allocationRounds = 200;
            settings.channelMessages = 100000;
            settings.parserSeconds = 0.1;
            settings.connects = 1;
            settings.idleWindow = std::chrono::seconds(1);
        } else {
            std::fprintf(stderr, "usage: qv2-bench [--quick]\n");
            return 2;
        }
    }
    return qv2::bench::run(settings);
}
