#include "sim/controller_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "sim/absolute_encoder.h"

namespace qv2::sim {
namespace {

// Payload of a reply, little-endian, built in place.
class ReplyBuilder {
public:
    explicit ReplyBuilder(uint8_t command) { u8(command); }

    ReplyBuilder& u8(uint8_t value) {
        if (length_ < sizeof bytes_) bytes_[length_++] = value;
        return *this;
    }
    ReplyBuilder& u16(uint16_t value) {
        return u8(static_cast<uint8_t>(value)).u8(static_cast<uint8_t>(value >> 8));
    }
    ReplyBuilder& u32(uint32_t value) {
        return u16(static_cast<uint16_t>(value)).u16(static_cast<uint16_t>(value >> 16));
    }

    const uint8_t* data() const { return bytes_; }
    size_t length() const { return length_; }

private:
    uint8_t bytes_[255] = {};
    size_t length_ = 0;
};

uint32_t readU32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int32_t readI32(const uint8_t* bytes) {
    return static_cast<int32_t>(readU32(bytes));
}

uint8_t axisMask(Axis axis) {
    return axis == Axis::Ra ? kRaMask : kDecMask;
}
uint8_t axisFlag(Axis axis) {
    return axis == Axis::Ra ? kRaFlag : kDecFlag;
}

constexpr Axis kAxes[kAxisCount] = {Axis::Ra, Axis::Dec};

void putDriveGroup(ReplyBuilder& reply, const AxisConfig& axis) {
    const DriveParameters& p = axis.drive;
    reply.u16(axis.maxSpeedFactor).u8(p.p1).u16(p.p2).u16(p.p3).u16(p.p4).u16(p.p5);
    reply.u8(p.p6).u8(p.p7).u8(p.p8).u8(p.p9).u8(p.p10).u8(p.p11).u8(p.p12);
    reply.u16(p.p13).u16(p.p14).u8(p.p15).u32(p.p16);
}

// Reported positions wrap like the controller's 32-bit counter.
int32_t wrapToInt32(double value) {
    if (!std::isfinite(value)) return 0;
    constexpr double kLimit = 9.0e18;
    const auto whole = static_cast<int64_t>(std::clamp(std::trunc(value), -kLimit, kLimit));
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

constexpr int kMaxExtraFrames = 255;

}  // namespace

ControllerModel::ControllerModel(const SimulatorConfig& config)
    : config_(config),
      settings_(config.settings),
      stored_(config.settings),
      axes_{MountAxis(config.axis[0].initialPosition, config.axis[0].maxSpeed()),
            MountAxis(config.axis[1].initialPosition, config.axis[1].maxSpeed())} {}

void ControllerModel::receive(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // A vanished device hears nothing more.
        if (vanishDue()) return;
        if (parser_.feed(bytes[i])) handleFrame(parser_.payload(), parser_.length());
    }
}

bool ControllerModel::takeDueWrite(std::vector<uint8_t>& bytes) {
    if (pending_.empty() || pending_.front().store != 0 || pending_.front().due > time_) return false;
    bytes.swap(pending_.front().bytes);
    pending_.pop_front();
    return true;
}

std::optional<double> ControllerModel::nextWriteTime() const {
    if (pending_.empty() || pending_.front().store != 0) return std::nullopt;
    return pending_.front().due;
}

void ControllerModel::advance(double seconds) {
    if (!(seconds > 0.0)) return;
    for (MountAxis& axis : axes_) axis.advance(seconds);
    time_ += seconds;
}

std::optional<double> ControllerModel::timeToNextArrival() const {
    std::optional<double> soonest;
    for (const MountAxis& axis : axes_) {
        const std::optional<double> arrival = axis.timeToArrival();
        if (arrival && (!soonest || *arrival < *soonest)) soonest = arrival;
    }
    return soonest;
}

void ControllerModel::powerCycle() {
    for (MountAxis& axis : axes_) axis.stop();
    tracking_ = false;
    applyTracking();
    settings_ = stored_;
    parser_.reset();
    pending_.clear();
    stores_.clear();
}

void ControllerModel::setFaults(const SimulatorFaults& faults) {
    faults_ = faults;
}

bool ControllerModel::vanishDue() const {
    return faults_.vanishAfterRequests >= 0 &&
           requestCount_ >= static_cast<uint64_t>(faults_.vanishAfterRequests);
}

std::optional<ControllerSettings> ControllerModel::takeStoreForFile() {
    for (PendingStore& store : stores_) {
        if (!store.handedOut) {
            store.handedOut = true;
            return store.settings;
        }
    }
    return std::nullopt;
}

void ControllerModel::finishStore(bool kept) {
    // A power cycle meanwhile has forgotten the store.
    if (stores_.empty() || !stores_.front().handedOut) return;
    const PendingStore store = stores_.front();
    stores_.pop_front();
    if (kept) stored_ = store.settings;
    for (auto write = pending_.begin(); write != pending_.end();) {
        if (write->store != store.id) {
            ++write;
        } else if (kept) {
            write->store = 0;
            ++write;
        } else {
            write = pending_.erase(write);
        }
    }
}

double ControllerModel::axisPosition(Axis axis) const {
    return mountAxis(axis).position();
}

int32_t ControllerModel::reportedPosition(Axis axis) const {
    return wrapToInt32(axisPosition(axis));
}

uint64_t ControllerModel::encoderCount(Axis axis) const {
    const int i = axisIndex(axis);
    const AxisConfig& physical = config_.axis[i];
    const double turns = mountAxis(axis).shaftPosition() / physical.microstepsPerRev + physical.encoderZero;
    const SsiWord word(physical.encoderTruth, encoderData(physical.encoderTruth, turns));
    const EncoderAxisFormat& configured = settings_.format[i];
    const uint64_t count = decodeCount(word, configured);
    return calibratedCount(count, configured.bitsPerRev, (settings_.encoderReverse & axisFlag(axis)) != 0,
                           settings_.encoderOffset[i]);
}

void ControllerModel::applyTracking() {
    const double rate =
        tracking_ ? config_.axis[axisIndex(Axis::Ra)].microstepsPerRev / kSiderealDaySeconds : 0.0;
    mountAxis(Axis::Ra).setTrackingSpeed(rate);
}

double ControllerModel::manualSpeed(Axis axis, int32_t commanded) const {
    const bool reversed = (settings_.motorReverse & axisFlag(axis)) != 0;
    return reversed ? -static_cast<double>(commanded) : static_cast<double>(commanded);
}

void ControllerModel::handleFrame(const uint8_t* payload, size_t length) {
    ++requestCount_;
    received_.emplace_back(payload, payload + length);
    if (received_.size() > kReceivedLogLimit) received_.pop_front();
    // The request that makes the device vanish is never answered.
    if (length == 0 || vanishDue()) return;

    const uint8_t command = payload[0];
    const SimulatorConfig& c = config_;
    const AxisConfig& ra = c.axis[axisIndex(Axis::Ra)];
    const AxisConfig& dec = c.axis[axisIndex(Axis::Dec)];
    switch (command) {
        case 1: {
            ReplyBuilder r(faults_.wrongIdentity == IdentityFault::WrongCommandByte ? 2 : 1);
            r.u32(c.identWord);
            if (faults_.wrongIdentity == IdentityFault::WrongLength) r.u8(0);
            reply(command, r.data(), r.length());
            break;
        }
        case 3: {
            ReplyBuilder r(3);
            r.u8(c.handshakeByte);
            reply(command, r.data(), r.length());
            break;
        }
        case 2: {
            ReplyBuilder r(2);
            r.u32(c.handshakeWord);
            reply(command, r.data(), r.length());
            break;
        }
        case 20: {
            ReplyBuilder r(20);
            r.u8(0);
            for (const AxisConfig* axis : {&ra, &dec}) {
                r.u8(axis->axisByte).u32(axis->gearRatio).u32(axis->microstepsPerRev).u32(axis->baseSpeed);
            }
            reply(command, r.data(), r.length());
            break;
        }
        case 21: {
            ReplyBuilder r(21);
            r.u8(0).u8(settings_.motorReverse).u8(settings_.motorReverseCompanion);
            putDriveGroup(r, ra);
            putDriveGroup(r, dec);
            reply(command, r.data(), r.length());
            break;
        }
        case 23: {
            ReplyBuilder r(23);
            for (const EncoderAxisFormat& f : settings_.format)
                r.u8(f.flags).u8(f.leadingBits).u8(f.bitsPerRev).u8(f.revBits);
            reply(command, r.data(), r.length());
            break;
        }
        case 123: {
            ReplyBuilder r(123);
            r.u8(settings_.encoderReverse).u32(settings_.encoderOffset[0]).u32(settings_.encoderOffset[1]);
            reply(command, r.data(), r.length());
            break;
        }
        case 13: {
            const uint8_t r[] = {13, 1};
            if (config_.settingsFile.empty()) {
                stored_ = settings_;
                reply(command, r, sizeof r);
                break;
            }
            stores_.push_back({++lastStoreId_, settings_});
            reply(command, r, sizeof r, lastStoreId_);
            break;
        }
        case 24:
            if (length < 10) break;
            for (int i = 0; i < kAxisCount; ++i) {
                const uint8_t* f = payload + 2 + 4 * i;
                settings_.format[i] = {f[0], f[1], f[2], f[3]};
            }
            break;
        case 33:
            if (length < 3) break;
            for (Axis axis : kAxes) {
                if ((payload[2] & axisMask(axis)) != 0) mountAxis(axis).stop();
            }
            break;
        case 35:
            if (length < 7) break;
            for (Axis axis : kAxes) {
                if ((payload[2] & axisMask(axis)) != 0)
                    mountAxis(axis).moveManually(manualSpeed(axis, readI32(payload + 3)));
            }
            break;
        case 36:
            if (length < 3) break;
            tracking_ = payload[2] != 0;
            applyTracking();
            break;
        case 50:
            if (length < 5) break;
            settings_.motorReverse = payload[3];
            settings_.motorReverseCompanion = payload[4];
            break;
        case 122: {
            ReplyBuilder r(122);
            r.u32(static_cast<uint32_t>(encoderCount(Axis::Ra)))
                .u32(static_cast<uint32_t>(encoderCount(Axis::Dec)));
            reply(command, r.data(), r.length());
            break;
        }
        case 124: {
            if (length < 11) break;
            settings_.encoderReverse = payload[2];
            settings_.encoderOffset[0] = readU32(payload + 3);
            settings_.encoderOffset[1] = readU32(payload + 7);
            const uint8_t r[] = {124, 1};
            reply(command, r, sizeof r);
            break;
        }
        case 125:
        case 126: {
            const uint8_t r[] = {command, 1};
            reply(command, r, sizeof r);
            break;
        }
        case 30: {
            ReplyBuilder r(30);
            r.u8(1).u8(static_cast<uint8_t>(motion(Axis::Ra))).u8(static_cast<uint8_t>(motion(Axis::Dec)));
            reply(command, r.data(), r.length());
            break;
        }
        case 31: {
            ReplyBuilder r(31);
            r.u8(1).u8(0).u8(0);
            r.u32(static_cast<uint32_t>(reportedPosition(Axis::Ra)))
                .u32(static_cast<uint32_t>(reportedPosition(Axis::Dec)));
            reply(command, r.data(), r.length());
            break;
        }
        case 32:
            if (length < 11) break;
            for (Axis axis : kAxes) {
                if ((payload[2] & axisMask(axis)) != 0)
                    mountAxis(axis).setCounter(readI32(payload + 3 + 4 * axisIndex(axis)));
            }
            break;
        case 37: {
            if (length < 11) break;
            for (Axis axis : kAxes) {
                if ((payload[2] & axisMask(axis)) != 0)
                    mountAxis(axis).startGoto(readI32(payload + 3 + 4 * axisIndex(axis)));
            }
            const uint8_t r[] = {37, 1};
            reply(command, r, sizeof r);
            break;
        }
        default:
            break;
    }
}

void ControllerModel::reply(uint8_t command, const uint8_t* payload, size_t length, uint64_t store) {
    if (faults_.silent || faults_.withholdReplyTo == command) return;

    uint8_t corrupted[255];
    std::memcpy(corrupted, payload, length);
    // The last byte, so that the command echo (and with it the frame's meaning) survives
    // wherever there is more than one byte.
    if (faults_.garbageInsideFrames) corrupted[length - 1] ^= 0xA5;

    // Replies leave in the order of their requests even if the delay is shortened meanwhile.
    const double delay = std::chrono::duration<double>(faults_.replyDelay).count();
    const double due = std::max(time_ + std::max(delay, 0.0), lastDue_);
    lastDue_ = due;

    std::vector<uint8_t> bytes;
    appendFrame(bytes, corrupted, length);
    int extra = std::clamp(faults_.extraFramesPerReply, 0, kMaxExtraFrames);
    if (faults_.mergeReplies && extra == 0) extra = 1;
    for (int i = 0; i < extra; ++i) {
        const uint8_t unsolicited[] = {kUnsolicitedCommand, unsolicitedSequence_++};
        if (!faults_.mergeReplies) {
            pending_.push_back({due, std::move(bytes), store});
            bytes.clear();
        }
        appendFrame(bytes, unsolicited, sizeof unsolicited);
    }
    pending_.push_back({due, std::move(bytes), store});
}

void ControllerModel::appendFrame(std::vector<uint8_t>& out, const uint8_t* payload, size_t length) {
    if (faults_.garbageBeforeFrames) {
        // A small linear congruential generator: the same run gives the same noise.
        garbageSeed_ = garbageSeed_ * 1664525u + 1013904223u;
        const int count = 1 + static_cast<int>((garbageSeed_ >> 28) % 3);
        for (int i = 0; i < count; ++i) {
            garbageSeed_ = garbageSeed_ * 1664525u + 1013904223u;
            uint8_t noise = static_cast<uint8_t>(garbageSeed_ >> 24);
            if (noise == kDeviceStartByte) noise = 0x54;
            out.push_back(noise);
        }
    }
    out.push_back(kDeviceStartByte);
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), payload, payload + length);
}

}  // namespace qv2::sim
