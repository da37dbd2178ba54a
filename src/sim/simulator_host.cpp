#include "sim/simulator_host.h"

#include <algorithm>
#include <optional>

#include "sim/settings_file.h"

namespace qv2::sim {
namespace {

// Gap between the bytes of a reply when the split fault is on: long enough that the client
// sees each byte in a read of its own.
constexpr std::chrono::milliseconds kSplitByteGap{1};
// Added to a computed wake-up so that the model's clock has surely passed the moment.
constexpr std::chrono::milliseconds kWakeMargin{1};
constexpr size_t kReadChunk = 512;
// Paced, a wait ends with a precise wait this long at most; the line's own wait is in whole
// milliseconds and may overrun by its timer slack.
constexpr std::chrono::microseconds kPreciseWaitSpan{2000};
// Added to a paced wake-up so that the model's clock has surely passed the moment.
constexpr std::chrono::microseconds kPreciseMargin{20};

}  // namespace

SimulatorConfig builtInSimulatorConfig() {
    SimulatorConfig config;
    config.lineTiming.paced = sys::VirtualSerialLine::kOpenToOtherPrograms;
    return config;
}

SimulatorHost::SimulatorHost(const SimulatorConfig& config, TimeMode mode)
    : mode_(mode), model_(config), settingsFile_(config.settingsFile), workingFile_(config.workingSettingsFile) {}

SimulatorHost::~SimulatorHost() {
    stop();
}

bool SimulatorHost::start() {
    std::unique_lock lock(mutex_);
    if (started_) {
        lastError_ = "the simulator was started before";
        return false;
    }
    lastError_ = validateConfig(model_.config());
    if (!lastError_.empty()) return false;

    // The stored settings as the file kept them, then the working ones of a controller that
    // stayed on: each file only when it is there.
    ControllerSettings stored = model_.storedSettings();
    if (!readIfThere(settingsFile_, stored)) return false;
    model_.setStoredSettings(stored);
    model_.powerCycle();
    ControllerSettings working = model_.settings();
    if (!readIfThere(workingFile_, working)) return false;
    model_.setWorkingSettings(working);

    if (!wake_.valid() || !line_.open()) {
        lastError_ = "cannot open a pseudo-terminal";
        return false;
    }
    devicePath_ = line_.devicePath();
    const LineTiming& timing = model_.config().lineTiming;
    if (timing.paced) {
        const uint32_t lineRate = line_.clientBaudRate();
        model_.setLineBaud(timing.baud != 0 ? timing.baud
                                            : (lineRate != 0 ? lineRate : LineTiming::kFallbackBaud));
    }
    clockStart_ = std::chrono::steady_clock::now();
    started_ = true;
    thread_ = std::thread(&SimulatorHost::run, this);
    return true;
}

bool SimulatorHost::readIfThere(const std::string& file, ControllerSettings& settings) {
    if (file.empty()) return true;
    std::string error;
    if (readSettingsFile(file, settings, error) != SettingsFileRead::Refused) return true;
    lastError_ = error;
    return false;
}

void SimulatorHost::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopRequested_.notify_all();
    wake_.set();
    const bool wasRunning = thread_.joinable();
    if (wasRunning) thread_.join();
    line_.close();
    changed_.notify_all();
    if (wasRunning && !workingFile_.empty()) {
        ControllerSettings working;
        {
            std::lock_guard lock(mutex_);
            working = model_.settings();
        }
        std::string error;
        if (!writeSettingsFile(workingFile_, working, error)) report(error);
    }
}

std::string SimulatorHost::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void SimulatorHost::catchUpClock() const {
    if (mode_ != TimeMode::RealTime) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart_).count();
    model_.advance(elapsed - model_.time());
}

void SimulatorHost::followLineBaud() {
    const LineTiming& timing = model_.config().lineTiming;  // constant after construction
    if (!timing.paced || timing.baud != 0) return;
    const uint32_t lineRate = line_.clientBaudRate();
    std::lock_guard lock(mutex_);
    model_.setLineBaud(lineRate != 0 ? lineRate : LineTiming::kFallbackBaud);
}

void SimulatorHost::waitPrecisely(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    stopRequested_.wait_until(lock, until, [this] { return stopping_; });
}

uint32_t SimulatorHost::lineBaud() const {
    std::lock_guard lock(mutex_);
    return model_.lineBaud();
}

void SimulatorHost::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> write;
    write.reserve(kReadChunk);
    uint8_t input[kReadChunk];
    for (;;) {
        bool split = false;
        while (serviceOutput(write, split)) writeToLine(write, split);

        std::chrono::milliseconds timeout = sys::kWaitForever;
        std::optional<Clock::time_point> preciseWake;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            if (mode_ == TimeMode::RealTime) {
                std::optional<double> due = model_.nextWriteTime();
                if (const std::optional<double> arrival = model_.inputArrivalTime())
                    due = due ? std::min(*due, *arrival) : *arrival;
                if (due && model_.paced()) {
                    preciseWake =
                        clockStart_ +
                        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*due)) +
                        kPreciseMargin;
                } else if (due) {
                    const std::chrono::duration<double> left(std::max(*due - model_.time(), 0.0));
                    timeout = std::chrono::ceil<std::chrono::milliseconds>(left) + kWakeMargin;
                }
            }
        }
        // vanished_ is written by this thread only.
        if (vanished_) {
            wake_.wait(sys::kWaitForever);
            continue;
        }
        if (preciseWake) {
            const Clock::duration left = *preciseWake - Clock::now();
            if (left <= kPreciseWaitSpan) {
                waitPrecisely(*preciseWake);
                continue;
            }
            // Wakes before the precise span at the latest.
            timeout = std::chrono::floor<std::chrono::milliseconds>(left - kPreciseWaitSpan / 2);
        }
        size_t count = 0;
        const sys::VirtualSerialLine::ReadResult result =
            line_.read(input, sizeof input, count, wake_, timeout);
        if (result == sys::VirtualSerialLine::ReadResult::Data) {
            followLineBaud();
            std::lock_guard lock(mutex_);
            catchUpClock();
            model_.receive(input, count);
        } else if (result == sys::VirtualSerialLine::ReadResult::Gone) {
            closeLine();
            report("the line failed; the device is gone");
        }
        changed_.notify_all();
    }
}

// Settles what is due: the settings file of each store (its reply waits for the outcome),
// then, under the lock, the device vanishing or the next write. True with `write` filled when
// bytes are to be written.
bool SimulatorHost::serviceOutput(std::vector<uint8_t>& write, bool& split) {
    for (;;) {
        std::optional<ControllerSettings> toStore;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
            // On a paced line a store request is taken in only as the clock reaches its
            // arrival: catch up first, or its file write would wait for a wake-up that never
            // comes (the reply it holds back is no due write).
            catchUpClock();
            toStore = model_.takeStoreForFile();
        }
        if (!toStore) break;
        std::string error;
        const bool kept = writeSettingsFile(settingsFile_, *toStore, error);
        {
            std::lock_guard lock(mutex_);
            model_.finishStore(kept);
            if (!kept) lastError_ = error;
        }
        report(kept ? "settings stored in " + settingsFile_ : error + "; the store gets no reply");
        changed_.notify_all();
    }
    bool vanish = false;
    bool haveWrite = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        catchUpClock();
        if (!vanished_ && (vanishRequested_ || model_.vanishDue())) {
            vanish = true;
        } else if (!vanished_ && model_.takeDueWrite(write)) {
            haveWrite = true;
            split = model_.faults().splitIntoSingleBytes;
        }
    }
    if (vanish) {
        closeLine();
        report("the device vanished");
        changed_.notify_all();
    }
    return haveWrite;
}

void SimulatorHost::writeToLine(const std::vector<uint8_t>& bytes, bool split) {
    if (!split) {
        line_.write(bytes.data(), bytes.size());
    } else {
        for (size_t i = 0; i < bytes.size(); ++i) {
            line_.write(&bytes[i], 1);
            if (i + 1 == bytes.size()) break;
            // A wake-up taken here is not lost: the loop in run() looks at everything again
            // before it waits.
            if (wake_.wait(kSplitByteGap) == sys::Event::WaitResult::First) {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
            }
        }
    }
    changed_.notify_all();
}

void SimulatorHost::closeLine() {
    {
        // Before the line goes, so that a client that sees it gone finds vanished() true.
        std::lock_guard lock(mutex_);
        vanished_ = true;
    }
    line_.close();
}

void SimulatorHost::report(const std::string& text) {
    if (statusSink_) statusSink_(text);
}

void SimulatorHost::advance(std::chrono::duration<double> step) {
    if (mode_ != TimeMode::Manual) return;
    {
        std::lock_guard lock(mutex_);
        model_.advance(step.count());
    }
    wake_.set();
    changed_.notify_all();
}

void SimulatorHost::setFaults(const SimulatorFaults& faults) {
    {
        std::lock_guard lock(mutex_);
        model_.setFaults(faults);
    }
    wake_.set();
}

SimulatorFaults SimulatorHost::faults() const {
    std::lock_guard lock(mutex_);
    return model_.faults();
}

void SimulatorHost::powerCycle() {
    {
        std::lock_guard lock(mutex_);
        catchUpClock();
        model_.powerCycle();
    }
    wake_.set();
    changed_.notify_all();
}

void SimulatorHost::vanish() {
    {
        std::lock_guard lock(mutex_);
        vanishRequested_ = true;
    }
    wake_.set();
}

bool SimulatorHost::vanished() const {
    std::lock_guard lock(mutex_);
    return vanished_;
}

std::vector<std::vector<uint8_t>> SimulatorHost::receivedFrames() const {
    std::lock_guard lock(mutex_);
    const auto& frames = model_.receivedFrames();
    return {frames.begin(), frames.end()};
}

uint64_t SimulatorHost::requestCount() const {
    std::lock_guard lock(mutex_);
    return model_.requestCount();
}

double SimulatorHost::axisPosition(Axis axis) const {
    std::lock_guard lock(mutex_);
    catchUpClock();
    return model_.axisPosition(axis);
}

AxisMotion SimulatorHost::motion(Axis axis) const {
    std::lock_guard lock(mutex_);
    catchUpClock();
    return model_.motion(axis);
}

bool SimulatorHost::tracking() const {
    std::lock_guard lock(mutex_);
    return model_.tracking();
}

uint64_t SimulatorHost::encoderCount(Axis axis) const {
    std::lock_guard lock(mutex_);
    catchUpClock();
    return model_.encoderCount(axis);
}

ControllerSettings SimulatorHost::settings() const {
    std::lock_guard lock(mutex_);
    return model_.settings();
}

ControllerSettings SimulatorHost::storedSettings() const {
    std::lock_guard lock(mutex_);
    return model_.storedSettings();
}

void SimulatorHost::inspect(const std::function<void(const ControllerModel&)>& look) const {
    std::lock_guard lock(mutex_);
    catchUpClock();
    look(model_);
}

void SimulatorHost::update(const std::function<void(ControllerModel&)>& change) {
    {
        std::lock_guard lock(mutex_);
        catchUpClock();
        change(model_);
    }
    wake_.set();
    changed_.notify_all();
}

bool SimulatorHost::waitForRequestCount(uint64_t count, std::chrono::milliseconds timeout) const {
    return waitUntil([count](const ControllerModel& model) { return model.requestCount() >= count; },
                     timeout);
}

bool SimulatorHost::waitUntil(const std::function<bool(const ControllerModel&)>& done,
                              std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        catchUpClock();
        if (done(model_)) return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        Clock::time_point wakeAt = deadline;
        // A goto ends without any event on the line; wake when it is due to arrive.
        if (mode_ == TimeMode::RealTime) {
            if (const std::optional<double> arrival = model_.timeToNextArrival()) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(*arrival));
                wakeAt = std::min(wakeAt, now + left + kWakeMargin);
            }
        }
        changed_.wait_until(lock, wakeAt);
    }
}

}  // namespace qv2::sim
