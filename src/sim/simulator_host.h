// Serves a ControllerModel on a pseudo-terminal, as a QV4 controller on a serial line: give
// devicePath() to the link (or to any serial program) and it talks to the simulated
// controller. Used by the simulator program, by the desktop tool as its built-in port, and
// by integration tests as the peer of the link.
//
// One host thread owns the pseudo-terminal: it waits on the line and on a wake-up event,
// feeds received bytes to the model and writes the model's replies. Every other method may
// be called from any thread; they take the host's lock, and the wait functions block the
// caller only.
//
// Time: in RealTime the model's clock follows std::chrono::steady_clock and is brought up to
// date before input is handled and before anything is observed; the thread wakes only for
// input, for a delayed reply that falls due, or for a call on the host. In Manual the model's
// clock moves only through advance(), so tests step the controller in lockstep with the
// heartbeat ticks they post to the link.
//
// Line timing (SimulatorConfig::lineTiming): paced, the host follows the baud rate the client
// sets on the line (or the configured one) and writes each piece of a reply when its last
// byte would have left. Those moments are kept to well under a millisecond: the wait ends
// with a short precise wait (ended by stop(), not by input or calls on the host, which are
// seen right after it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/controller_model.h"
#include "sim/simulator_config.h"
#include "sys/event.h"
#include "sys/virtual_serial_line.h"

namespace qv2::sim {

enum class TimeMode { RealTime, Manual };

// The simulator built into the tools: paced at the baud rate of the connection where the
// line tells it (a pseudo-terminal), as operators expect to see it; unpaced where it cannot.
SimulatorConfig builtInSimulatorConfig();

class SimulatorHost {
public:
    using StatusSink = std::function<void(const std::string&)>;

    explicit SimulatorHost(const SimulatorConfig& config = {}, TimeMode mode = TimeMode::RealTime);
    ~SimulatorHost();
    SimulatorHost(const SimulatorHost&) = delete;
    SimulatorHost& operator=(const SimulatorHost&) = delete;

    // Status lines (a store written to the settings file, a failure to write it, the device
    // vanishing) go here, from the host thread. Set before start(). A store is answered only
    // once the settings file has kept it; one the file could not keep gets no reply.
    void setStatusSink(StatusSink sink) { statusSink_ = std::move(sink); }

    // Reads the settings file if one is configured and exists (a path that is not a regular
    // file, or a file too large to be settings, is refused), powers the controller on,
    // opens the pseudo-terminal and starts the host thread. False, with lastError() saying
    // why, on failure; a host starts at most once.
    bool start();
    // Ends the host thread and closes the line. Also done by the destructor.
    void stop();
    bool running() const { return thread_.joinable(); }
    const std::string& devicePath() const { return devicePath_; }
    std::string lastError() const;

    // Manual time only: moves the model's clock on; replies due by then are written.
    void advance(std::chrono::duration<double> step);

    // The rate the line is paced at now; 0 unpaced.
    uint32_t lineBaud() const;

    void setFaults(const SimulatorFaults& faults);
    SimulatorFaults faults() const;
    void powerCycle();
    // The device goes away at once, like a pulled USB adapter: the client's port reports Gone.
    void vanish();
    bool vanished() const;

    // Observation, always current (real time is caught up first).
    std::vector<std::vector<uint8_t>> receivedFrames() const;  // payloads, oldest first
    uint64_t requestCount() const;
    double axisPosition(Axis axis) const;
    AxisMotion motion(Axis axis) const;
    bool tracking() const;
    uint64_t encoderCount(Axis axis) const;
    ControllerSettings settings() const;
    ControllerSettings storedSettings() const;
    // Runs `look` on the model under the host's lock.
    void inspect(const std::function<void(const ControllerModel&)>& look) const;
    // Runs `change` on the model under the host's lock (e.g. to turn an axis by hand), then
    // lets the host thread write whatever the change made due.
    void update(const std::function<void(ControllerModel&)>& change);

    // Wait until at least `count` requests have arrived; false on time-out.
    bool waitForRequestCount(uint64_t count, std::chrono::milliseconds timeout) const;
    // Waits until `done` holds for the model; it is looked at again whenever a request
    // arrives, a reply leaves, time is advanced, the host changes state, or (real time) a
    // goto arrives. False on time-out.
    bool waitUntil(const std::function<bool(const ControllerModel&)>& done,
                   std::chrono::milliseconds timeout) const;

private:
    void run();
    void catchUpClock() const;  // lock held
    void followLineBaud();      // host thread
    void waitPrecisely(std::chrono::steady_clock::time_point until);
    bool serviceOutput(std::vector<uint8_t>& write, bool& split);
    void writeToLine(const std::vector<uint8_t>& bytes, bool split);
    void closeLine();
    void report(const std::string& text);
    // Reads `file` into `settings` when it is there; false, with lastError_ set, when it is
    // refused. An empty name reads nothing.
    bool readIfThere(const std::string& file, ControllerSettings& settings);

    const TimeMode mode_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::condition_variable stopRequested_;  // ends a precise wait
    mutable ControllerModel model_;          // mutable: observing in real time moves its clock
    std::chrono::steady_clock::time_point clockStart_;
    bool stopping_ = false;
    bool vanishRequested_ = false;
    bool vanished_ = false;
    bool started_ = false;
    std::string lastError_;

    StatusSink statusSink_;
    std::string settingsFile_;
    std::string workingFile_;
    std::string devicePath_;
    sys::VirtualSerialLine line_;  // touched by the host thread only while it runs
    sys::Event wake_{sys::Event::Reset::Auto};
    std::thread thread_;
};

}  // namespace qv2::sim
