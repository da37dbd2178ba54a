// The simulated QV4 controller as pure logic: host-frame bytes in, device-frame bytes out,
// time advanced only by advance(). No threads, no clocks, no descriptors: SimulatorHost
// serves it on a pseudo-terminal, and tests drive it directly.
//
// Device frames (controller to host): 0x55, L (0..255), L payload bytes; payload byte 0
// echoes the command. Multi-byte values little-endian. Replies, by command:
//
//   | cmd | request                        | reply payload                                      |
//   |-----|--------------------------------|----------------------------------------------------|
//   | 1   | [1]                            | [1, identWord:4]                                   |
//   | 3   | [3]                            | [3, handshakeByte]                                 |
//   | 2   | [2]                            | [2, handshakeWord:4]                               |
//   | 20  | [20]                           | 28 bytes: 20, 0, then per axis (RA at 2, Dec 15):  |
//   |     |                                |   axis byte, gear ratio:4, microsteps:4, base:4    |
//   | 21  | [21]                           | 58 bytes: 21, 0, motor reverse, companion, then a  |
//   |     |                                |   27-byte drive group per axis (RA at 4, Dec 31)   |
//   | 23  | [23]                           | [23, format of RA then Dec: flags, leading bits,   |
//   |     |                                |   bits per rev, rev bits]                          |
//   | 123 | [123]                          | [123, encoder reverse, raOffset:4, decOffset:4]    |
//   | 13  | [13, 1]                        | [13, 1]; working settings become the stored ones   |
//   |     |                                |   (with a settings file: once the file kept them)  |
//   | 24  | [24, 1, eight format bytes]    | none                                               |
//   | 33  | [33, 0, mask]                  | none; stops the masked axes                        |
//   | 35  | [35, 0, mask, speed:4 signed]  | none; microsteps/s, sign flipped if motor reversed |
//   | 36  | [36, 0, on]                    | none; RA at raMicrosteps / 86164.0905 per second   |
//   | 50  | [50, 0, 0xC0, flags, companion]| none                                               |
//   | 122 | [122, 1]                       | [122, raCount:4, decCount:4]                       |
//   | 124 | [124, 1, flags, ra:4, dec:4]   | [124, 1]                                           |
//   | 125 | [125, 1] (126 likewise)        | [125, 1]                                           |
//   | 30  | [30, 1]                        | [30, 1, raState, decState]; above 2 while moving   |
//   | 31  | [31, 1, 0xC0]                  | [31, 1, 0, 0, raPosition:4, decPosition:4] signed  |
//   | 32  | [32, 1, mask, ra:4, dec:4]     | none; sets the position counters                   |
//   | 37  | [37, 1, mask, ra:4, dec:4]     | [37, 1]; goto at maximum speed                     |
//
// Masks: 0x80 RA, 0x40 Dec. Unknown commands, and requests too short for their arguments,
// get no reply and change nothing.
//
// Line timing (SimulatorConfig::lineTiming, at the rate setLineBaud() gives): received bytes
// wait in the model until their last bit would have arrived, and a write is handed out in
// pieces, each once its last byte would have left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/host_frame_parser.h"
#include "sim/mount_axis.h"
#include "sim/simulator_config.h"

namespace qv2::sim {

inline constexpr double kSiderealDaySeconds = 86164.0905;

class ControllerModel {
public:
    static constexpr uint8_t kDeviceStartByte = 0x55;
    static constexpr uint8_t kUnsolicitedCommand = 0xEE;
    // The request log keeps the latest frames only, so that a long session stays small.
    static constexpr size_t kReceivedLogLimit = 10000;

    explicit ControllerModel(const SimulatorConfig& config = {});

    // Bytes from the host, in any pieces, as they are read from the line now.
    void receive(const uint8_t* bytes, size_t count);

    // The rate bytes cross the line at when config().lineTiming is paced; 0 leaves the line
    // unpaced.
    void setLineBaud(uint32_t baud);
    uint32_t lineBaud() const { return lineBaud_; }
    bool paced() const { return lineBaud_ != 0; }
    // Model time at which every byte received so far has arrived; nothing when none waits.
    std::optional<double> inputArrivalTime() const;

    // Replaces `bytes` with the next write that is due by now; false when none is.
    bool takeDueWrite(std::vector<uint8_t>& bytes);
    // Model time at which the next queued write is due; nothing while none is queued or the
    // next one waits for a store's file.
    std::optional<double> nextWriteTime() const;
    bool hasPendingOutput() const { return !pending_.empty(); }

    void advance(double seconds);
    double time() const { return time_; }
    // Seconds until the next goto arrives; nothing while no goto runs.
    std::optional<double> timeToNextArrival() const;

    // Power off and on: motion and tracking stop, queued replies and half-received frames
    // are lost, and the working settings become the stored ones again. The axes stay where
    // they are.
    void powerCycle();

    void setFaults(const SimulatorFaults& faults);
    const SimulatorFaults& faults() const { return faults_; }
    // True once the device should vanish (see SimulatorFaults::vanishAfterRequests).
    bool vanishDue() const;

    // With a settings file (config().settingsFile) a store (command 13) is only as good as the
    // file: its reply, and every write behind it, waits until the file has been written.
    // The settings of the oldest store not handed out yet, for whoever writes the file.
    std::optional<ControllerSettings> takeStoreForFile();
    // The file's outcome for the oldest store handed out: kept, the settings are stored and
    // the reply leaves; not kept, nothing is stored and the store gets no reply.
    void finishStore(bool kept);

    const SimulatorConfig& config() const { return config_; }
    const ControllerSettings& settings() const { return settings_; }
    const ControllerSettings& storedSettings() const { return stored_; }
    // The stored settings as read from a settings file; the working ones follow at the next
    // power cycle.
    void setStoredSettings(const ControllerSettings& settings) { stored_ = settings; }
    // The working settings of a controller that stayed on since they were read.
    void setWorkingSettings(const ControllerSettings& settings) { settings_ = settings; }

    // Payloads of the frames received, oldest first (at most kReceivedLogLimit).
    const std::deque<std::vector<uint8_t>>& receivedFrames() const { return received_; }
    uint64_t requestCount() const { return requestCount_; }

    double axisPosition(Axis axis) const;       // position counter, microsteps
    int32_t reportedPosition(Axis axis) const;  // as command 31 reports it
    MountAxis& mountAxis(Axis axis) { return axes_[axisIndex(axis)]; }
    const MountAxis& mountAxis(Axis axis) const { return axes_[axisIndex(axis)]; }
    AxisMotion motion(Axis axis) const { return mountAxis(axis).motion(); }
    bool tracking() const { return tracking_; }
    // The count command 122 reports: decoded with the configured format, then calibrated.
    // Wiring and slip faults show here; a noisy bit only in the readings of command 122.
    uint64_t encoderCount(Axis axis) const;

private:
    struct PendingWrite {
        double due;
        std::vector<uint8_t> bytes;
        uint64_t store = 0;  // the store whose file this reply waits for; 0 none
    };
    struct PendingStore {
        uint64_t id;
        ControllerSettings settings;
        bool handedOut = false;
    };

    void handleFrame(const uint8_t* payload, size_t length);
    void reply(uint8_t command, const uint8_t* payload, size_t length, uint64_t store = 0);
    void appendFrame(std::vector<uint8_t>& out, const uint8_t* payload, size_t length);
    void applyTracking();
    double manualSpeed(Axis axis, int32_t commanded) const;
    // One reading of command 122, with a bit flipped as the noise fault draws it.
    uint64_t readEncoder(Axis axis);
    uint64_t encoderCount(Axis axis, int flippedBit) const;
    double nextNoise();        // 0 to 1
    void moveAxes(double to);  // moves the axes and the clock on to model time `to`
    void feed(uint8_t byte);
    double byteTime() const { return 10.0 / lineBaud_; }

    SimulatorConfig config_;
    SimulatorFaults faults_;
    ControllerSettings settings_;
    ControllerSettings stored_;
    MountAxis axes_[kAxisCount];
    bool tracking_ = false;
    double time_ = 0.0;

    HostFrameParser parser_;
    std::deque<std::vector<uint8_t>> received_;
    uint64_t requestCount_ = 0;
    std::deque<PendingWrite> pending_;
    double lastDue_ = 0.0;
    std::deque<PendingStore> stores_;
    uint64_t lastStoreId_ = 0;
    uint32_t garbageSeed_ = 0x2545F491;
    uint8_t unsolicitedSequence_ = 0;
    uint64_t noiseState_ = 0;

    // Line timing: 0 unpaced.
    uint32_t lineBaud_ = 0;
    struct InputByte {
        double arrival;
        uint8_t value;
    };
    std::deque<InputByte> input_;
    double inputFreeAt_ = 0.0;   // when the last byte received has arrived
    double outputFreeAt_ = 0.0;  // when the last byte handed out has left
    size_t frontSent_ = 0;       // bytes of pending_.front() handed out
    double frontStart_ = 0.0;    // when its first byte started, once frontSent_ > 0
};

}  // namespace qv2::sim
