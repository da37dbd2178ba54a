// Fuzz target: the simulated controller's side of the line - its host frame parser, the
// model's handling of every request, its queued replies and its clock.
//
// The input is a program, one operation per byte:
//
//   op % 8   operation                 operands
//   0        host bytes                n (0..63), then n raw bytes
//   1        a host frame              command (from the known set or raw), n (0..15), n bytes
//   2        advance the clock         byte x 10 ms
//   3        faults                    flags, withheld command, extra frames, delay, vanish
//   4        power cycle
//   5        take every due write
//   6, 7     as 1 (requests are what reach deep into the model)
//
// Invariants: every write the model gives is one or more whole device frames (55 L payload)
// and nothing else while no noise fault is on; each frame's byte 0 echoes a command that is
// answered, or marks an unsolicited frame; writes come out in the order they fall due and
// never before; the request count matches a plain second reading of the host frames sent,
// and stops growing once the device has vanished; axis positions stay finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "sim/controller_model.h"

namespace {

using qv2::fuzz::FuzzInput;
using qv2::sim::ControllerModel;

constexpr uint8_t kKnownCommands[] = {1,  2,  3,  13, 20, 21,  23,  24,  30,  31, 32,
                                      33, 35, 36, 37, 50, 122, 123, 124, 125, 126};

bool isAnsweredCommand(uint8_t command) {
    switch (command) {
        case 1:
        case 2:
        case 3:
        case 13:
        case 20:
        case 21:
        case 23:
        case 30:
        case 31:
        case 37:
        case 122:
        case 123:
        case 124:
        case 125:
        case 126:
            return true;
        default:
            return command == ControllerModel::kUnsolicitedCommand;
    }
}

// Host frames read the simple way: AA, n, n payload bytes.
class ReferenceFrameCounter {
public:
    void feed(uint8_t b) {
        if (remaining_ == kReadLength) {
            remaining_ = b;
            if (b == 0) complete();
            return;
        }
        if (remaining_ == kHunting) {
            if (b == 0xAA) remaining_ = kReadLength;
            return;
        }
        if (--remaining_ == 0) complete();
    }
    void reset() { remaining_ = kHunting; }
    uint64_t frames() const { return frames_; }

private:
    static constexpr int kHunting = -1;
    static constexpr int kReadLength = -2;

    void complete() {
        ++frames_;
        remaining_ = kHunting;
    }
    int remaining_ = kHunting;
    uint64_t frames_ = 0;
};

class SimulatorProgram {
public:
    void send(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            // Whether the device has vanished is settled before each byte.
            const bool gone = model_.vanishDue();
            const uint64_t before = model_.requestCount();
            model_.receive(bytes + i, 1);
            if (gone) {
                FUZZ_CHECK(model_.requestCount() == before);
                continue;
            }
            reference_.feed(bytes[i]);
            FUZZ_CHECK(model_.requestCount() == reference_.frames());
        }
    }

    void advance(double seconds) {
        model_.advance(seconds);
        for (auto axis : {qv2::sim::Axis::Ra, qv2::sim::Axis::Dec})
            FUZZ_CHECK(std::isfinite(model_.axisPosition(axis)));
    }

    void setFaults(const qv2::sim::SimulatorFaults& faults) {
        if (faults.garbageBeforeFrames || faults.garbageInsideFrames) noise_ = true;
        model_.setFaults(faults);
    }

    void powerCycle() {
        model_.powerCycle();
        reference_.reset();
    }

    void takeDueWrites() {
        while (const std::optional<double> due = model_.nextWriteTime()) {
            if (*due > model_.time()) {
                FUZZ_CHECK(!model_.takeDueWrite(write_));
                return;
            }
            FUZZ_CHECK(*due >= lastDue_);
            lastDue_ = *due;
            FUZZ_CHECK(model_.takeDueWrite(write_));
            checkWrite();
        }
        FUZZ_CHECK(!model_.takeDueWrite(write_));
    }

private:
    void checkWrite() {
        FUZZ_CHECK(!write_.empty());
        if (noise_) return;
        size_t i = 0;
        while (i < write_.size()) {
            FUZZ_CHECK(write_[i] == ControllerModel::kDeviceStartByte);
            FUZZ_CHECK(i + 1 < write_.size());
            const size_t length = write_[i + 1];
            FUZZ_CHECK(length >= 1 && i + 2 + length <= write_.size());
            FUZZ_CHECK(isAnsweredCommand(write_[i + 2]));
            i += 2 + length;
        }
    }

    ControllerModel model_;
    ReferenceFrameCounter reference_;
    std::vector<uint8_t> write_;
    double lastDue_ = 0;
    bool noise_ = false;
};

void sendFrame(SimulatorProgram& program, FuzzInput& in) {
    const uint8_t pick = in.next();
    uint8_t frame[2 + 16] = {0xAA};
    frame[2] = pick < 2 * sizeof kKnownCommands ? kKnownCommands[pick % sizeof kKnownCommands] : in.next();
    const size_t arguments = in.take(frame + 3, in.next() % 16);
    frame[1] = static_cast<uint8_t>(1 + arguments);
    program.send(frame, 3 + arguments);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    SimulatorProgram program;
    while (!in.empty()) {
        switch (in.next() % 8) {
            case 0: {
                uint8_t bytes[63];
                const size_t n = in.take(bytes, in.next() % 64);
                program.send(bytes, n);
                break;
            }
            case 2:
                program.advance(in.next() * 0.01);
                break;
            case 3: {
                const uint8_t flags = in.next();
                qv2::sim::SimulatorFaults faults;
                faults.wrongIdentity = static_cast<qv2::sim::IdentityFault>((flags & 0x03) % 3);
                faults.silent = (flags & 0x04) != 0;
                faults.garbageBeforeFrames = (flags & 0x08) != 0;
                faults.garbageInsideFrames = (flags & 0x10) != 0;
                faults.mergeReplies = (flags & 0x20) != 0;
                const uint8_t withheld = in.next();
                faults.withholdReplyTo = (flags & 0x40) != 0 ? withheld : -1;
                faults.extraFramesPerReply = in.next() % 8;
                faults.replyDelay = std::chrono::milliseconds(in.next() * 10);
                const uint8_t vanish = in.next();
                faults.vanishAfterRequests = (flags & 0x80) != 0 ? vanish : -1;
                program.setFaults(faults);
                break;
            }
            case 4:
                program.powerCycle();
                break;
            case 5:
                program.takeDueWrites();
                break;
            default:
                sendFrame(program, in);
                break;
        }
    }
    program.takeDueWrites();
    return 0;
}
