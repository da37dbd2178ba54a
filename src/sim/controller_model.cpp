/*
 * Runs the simulated controller: host bytes reach the frame parser either at once or, on a paced
 * line, once advance reaches their arrival time. handleFrame then changes settings or axes and
 * queues reply frames in pending_ with a due time. The host collects replies with takeDueWrite,
 * whole when unpaced or piece by piece at byte pace when paced, and nextWriteTime tells it when to
 * ask again. advance moves the clock and feeds queued input in arrival order, so each request sees
 * the axes as they are at that moment. Replies behind a settings store wait until takeStoreForFile
 * and finishStore report the file's outcome.
 */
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
    // The command byte goes first, so every reply payload starts with the command it answers, or
    // with the byte the identity fault puts there.
    explicit ReplyBuilder(uint8_t command) { u8(command); }

    ReplyBuilder& u8(uint8_t value) {
        // Bytes past the 255 that a one-byte frame length can count are dropped instead of
        // written.
        if (length_ < sizeof bytes_) bytes_[length_++] = value;
        return *this;
    }
    ReplyBuilder& u16(uint16_t value) {
        // Low byte first: 0x1234 goes out as 0x34, 0x12.
        return u8(static_cast<uint8_t>(value)).u8(static_cast<uint8_t>(value >> 8));
    }
    ReplyBuilder& u32(uint32_t value) {
        // Low half first, so 0x12345678 goes out as 78 56 34 12.
        return u16(static_cast<uint16_t>(value)).u16(static_cast<uint16_t>(value >> 16));
    }

    const uint8_t* data() const { return bytes_; }
    size_t length() const { return length_; }

private:
    uint8_t bytes_[255] = {};
    size_t length_ = 0;
};

uint32_t readU32(const uint8_t* bytes) {
    // Low byte first: the bytes 78 56 34 12 give 0x12345678.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int32_t readI32(const uint8_t* bytes) {
    // The same 32 bits read as two's complement, so FF FF FF FF gives -1.
    return static_cast<int32_t>(readU32(bytes));
}

// Any axis other than Ra counts as Dec; the mask picks the axis in the mask byte of commands 32,
// 33, 35 and 37.
uint8_t axisMask(Axis axis) {
    return axis == Axis::Ra ? kRaMask : kDecMask;
}
// The flag picks the axis bit in the motor and encoder reverse bytes.
uint8_t axisFlag(Axis axis) {
    return axis == Axis::Ra ? kRaFlag : kDecFlag;
}

// The order in which handleFrame walks the axes for masked commands.
constexpr Axis kAxes[kAxisCount] = {Axis::Ra, Axis::Dec};

// Writes one axis's 27-byte block of command 21. The speed factor comes first, then the drive
// parameters in this fixed order and width, so changing one width shifts every offset after it.
void putDriveGroup(ReplyBuilder& reply, const AxisConfig& axis) {
    const DriveParameters& p = axis.drive;
    reply.u16(axis.maxSpeedFactor).u8(p.p1).u16(p.p2).u16(p.p3).u16(p.p4).u16(p.p5);
    reply.u8(p.p6).u8(p.p7).u8(p.p8).u8(p.p9).u8(p.p10).u8(p.p11).u8(p.p12);
    reply.u16(p.p13).u16(p.p14).u8(p.p15).u32(p.p16);
}

// Reported positions wrap like the controller's 32-bit counter.
int32_t wrapToInt32(double value) {
    // NaN or infinity reports 0, so no such value reaches the integer cast.
    if (!std::isfinite(value)) return 0;
    // Kept inside int64_t range so the cast after the clamp is defined; huge values saturate there
    // instead of wrapping.
    constexpr double kLimit = 9.0e18;
    const auto whole = static_cast<int64_t>(std::clamp(std::trunc(value), -kLimit, kLimit));
    // Keeps the low 32 bits: 4294967297.5 truncates to 4294967297 and reports 1, 2147483648
    // reports -2147483648, and -1.7 reports -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

// Upper bound for the extra-frames fault, applied in reply.
constexpr int kMaxExtraFrames = 255;

// A paced write is handed out in pieces of about this long, so that a fast line does not wake
// the host for every byte.
constexpr double kReleaseInterval = 0.001;
// Of a byte time: a host that wakes at a computed moment must find that byte done.
constexpr double kByteTolerance = 1e-6;

}  // namespace

// Stored and working settings both start from the config. noiseState_ takes its seed from faults_,
// which is declared earlier and so is already default-built here.
ControllerModel::ControllerModel(const SimulatorConfig& config)
    : config_(config),
      settings_(config.settings),
      stored_(config.settings),
      axes_{MountAxis(config.axis[0].initialPosition, config.axis[0].maxSpeed()),
            MountAxis(config.axis[1].initialPosition, config.axis[1].maxSpeed())},
      noiseState_(faults_.noiseSeed) {}

// When paced, each byte is stamped with its arrival time and held until advance reaches it;
// otherwise it goes straight to the parser.
void ControllerModel::receive(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (paced()) {
            // Bytes queue behind one another. At 9600 baud a byte takes 10/9600 s, so three bytes
            // received at time 0 on an idle line arrive at about 1.04, 2.08 and 3.13 ms.
            inputFreeAt_ = std::max(time_, inputFreeAt_) + byteTime();
            input_.push_back({inputFreeAt_, bytes[i]});
        } else {
            feed(bytes[i]);
        }
    }
}

void ControllerModel::feed(uint8_t byte) {
    // A vanished device hears nothing more.
    if (vanishDue()) return;
    // Only a completed frame reaches handleFrame; a partial frame stays in the parser's state.
    if (parser_.feed(byte)) handleFrame(parser_.payload(), parser_.length());
}

void ControllerModel::setLineBaud(uint32_t baud) {
    // The baud is ignored unless the config asks for pacing, so paced() needs both.
    lineBaud_ = config_.lineTiming.paced ? baud : 0;
    if (paced()) return;
    // Bytes on their way when the line stops being paced are there at once.
    while (!input_.empty()) {
        const uint8_t byte = input_.front().value;
        input_.pop_front();
        feed(byte);
    }
}

std::optional<double> ControllerModel::inputArrivalTime() const {
    if (input_.empty()) return std::nullopt;
    // The back holds the latest arrival, because the stamps only grow.
    return input_.back().arrival;
}

bool ControllerModel::takeDueWrite(std::vector<uint8_t>& bytes) {
    // A write held for a store blocks every write behind it, so replies keep their order.
    if (pending_.empty() || pending_.front().store != 0) return false;
    PendingWrite& front = pending_.front();
    if (!paced()) {
        // Unpaced, everything left of the write goes out at once when it is due.
        if (front.due > time_) return false;
        if (frontSent_ == 0) {
            // The swap avoids a copy because the entry is popped next; the caller's old contents
            // are discarded with it.
            bytes.swap(front.bytes);
        } else {
            // A write partly handed out while paced, then unpaced, sends only the rest.
            bytes.assign(front.bytes.begin() + static_cast<long>(frontSent_), front.bytes.end());
        }
        pending_.pop_front();
        frontSent_ = 0;
        return true;
    }
    // A write starts at its due time or when the previous write finished leaving, whichever is
    // later. Once started, that start is kept, so later pieces count from it.
    const double start = frontSent_ > 0 ? frontStart_ : std::max(front.due, outputFreeAt_);
    // Counts whole bytes since start. The tolerance makes a wake at exactly start plus n byte
    // times count n, even if the division lands just below n; 3.5 byte times gives 3.
    const double bytesDone = std::floor((time_ - start) / byteTime() + kByteTolerance);
    const size_t complete =
        bytesDone <= 0.0 ? 0 : std::min(front.bytes.size(), static_cast<size_t>(bytesDone));
    // Nothing new is complete, which includes any time before start, where bytesDone is negative.
    if (complete <= frontSent_) return false;
    frontStart_ = start;
    bytes.assign(front.bytes.begin() + static_cast<long>(frontSent_),
                 front.bytes.begin() + static_cast<long>(complete));
    frontSent_ = complete;
    if (complete == front.bytes.size()) {
        // The next write can't start before this one's last byte has left, even if the host
        // collected it later.
        outputFreeAt_ = start + static_cast<double>(complete) * byteTime();
        pending_.pop_front();
        frontSent_ = 0;
    }
    return true;
}

std::optional<double> ControllerModel::nextWriteTime() const {
    // Matches takeDueWrite: a write waiting for a store gives no time.
    if (pending_.empty() || pending_.front().store != 0) return std::nullopt;
    const PendingWrite& front = pending_.front();
    if (!paced()) return front.due;
    const double start = frontSent_ > 0 ? frontStart_ : std::max(front.due, outputFreeAt_);
    // Bytes per wake: at 115200 baud a byte takes about 86.8 µs, so a 1 ms piece holds 11 bytes.
    // At 9600 baud a byte takes longer than the interval, so the piece is 1.
    const size_t piece = std::max<size_t>(1, static_cast<size_t>(kReleaseInterval / byteTime()));
    const size_t upTo = std::min(front.bytes.size(), frontSent_ + piece);
    // The moment the last byte of that piece has left; a host that wakes later may find more bytes
    // done.
    return start + static_cast<double>(upTo) * byteTime();
}

void ControllerModel::moveAxes(double to) {
    const double step = to - time_;
    // Zero, negative and NaN steps do nothing, so model time never goes back.
    if (!(step > 0.0)) return;
    for (MountAxis& axis : axes_) axis.advance(step);
    time_ = to;
}

void ControllerModel::advance(double seconds) {
    if (!(seconds > 0.0)) return;
    const double end = time_ + seconds;
    // Each request is taken in at the moment its last byte has arrived.
    while (!input_.empty() && input_.front().arrival <= end) {
        // The axes move to each byte's arrival first, so a request reads positions and starts
        // motion at the right model time.
        moveAxes(input_.front().arrival);
        const uint8_t byte = input_.front().value;
        input_.pop_front();
        feed(byte);
    }
    moveAxes(end);
}

std::optional<double> ControllerModel::timeToNextArrival() const {
    std::optional<double> soonest;
    for (const MountAxis& axis : axes_) {
        const std::optional<double> arrival = axis.timeToArrival();
        // Smallest arrival time over the axes; an axis with no goto is skipped.
        if (arrival && (!soonest || *arrival < *soonest)) soonest = arrival;
    }
    return soonest;
}

void ControllerModel::powerCycle() {
    // The axes stop but keep their positions.
    for (MountAxis& axis : axes_) axis.stop();
    tracking_ = false;
    // Applies the tracking_ just cleared to RA's speed.
    applyTracking();
    settings_ = stored_;
    parser_.reset();
    pending_.clear();
    // Stores in flight are forgotten, so a later finishStore returns early.
    stores_.clear();
    input_.clear();
    // inputFreeAt_, outputFreeAt_, lastDue_ and requestCount_ are kept, so later traffic still
    // queues after times already handed out, and a vanish stays in force.
    frontSent_ = 0;
}

void ControllerModel::setFaults(const SimulatorFaults& faults) {
    // The noise stream restarts only when its seed or a noisy-bit setting changes; otherwise it
    // carries on across fault updates.
    bool reseed = faults.noiseSeed != faults_.noiseSeed;
    for (int i = 0; i < kAxisCount; ++i) {
        const EncoderFaults& now = faults_.encoder[i];
        const EncoderFaults& next = faults.encoder[i];
        if (now.noisyBit != next.noisyBit || now.noisyBitProbability != next.noisyBitProbability)
            reseed = true;
        // Slip settings go to the axes on every call.
        axes_[i].setSlip(next.slipFraction, next.slipAboveSpeed);
    }
    // The same seed and the same noise give the same flips from here on.
    if (reseed) noiseState_ = faults.noiseSeed;
    faults_ = faults;
}

bool ControllerModel::vanishDue() const {
    // A negative count turns vanishing off. At 0 nothing is parsed at all. At 3 the first two
    // requests are answered, the third is counted but not answered, and later bytes are dropped.
    return faults_.vanishAfterRequests >= 0 &&
           requestCount_ >= static_cast<uint64_t>(faults_.vanishAfterRequests);
}

std::optional<ControllerSettings> ControllerModel::takeStoreForFile() {
    for (PendingStore& store : stores_) {
        // Hands out stores in order, each once; finishStore then settles the oldest of them.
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
    // Only a kept store becomes the stored settings; the working settings are untouched either
    // way.
    if (kept) stored_ = store.settings;
    for (auto write = pending_.begin(); write != pending_.end();) {
        if (write->store != store.id) {
            ++write;
        } else if (kept) {
            // Released writes become ordinary ones with their original due time, which may already
            // be past, so they can leave at the next takeDueWrite.
            write->store = 0;
            ++write;
        } else {
            // Not kept: the reply and any extra frames queued with it are dropped.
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
    return encoderCount(axis, -1);
}

uint64_t ControllerModel::encoderCount(Axis axis, int flippedBit) const {
    const int i = axisIndex(axis);
    const AxisConfig& physical = config_.axis[i];
    // Microsteps divided by microsteps per revolution gives shaft turns; 1.5 revolutions' worth
    // reads 1.5.
    double shaftTurns = mountAxis(axis).encoderShaftPosition() / physical.microstepsPerRev;
    // The reversed-wiring fault negates the turns before the zero offset is added.
    if (faults_.encoder[i].reversed) shaftTurns = -shaftTurns;
    const double turns = shaftTurns + physical.encoderZero;
    // The word is built in the physical encoder's format but decoded with the working settings'
    // format, so a mismatch between the two shows in the count.
    SsiWord word(physical.encoderTruth, encoderData(physical.encoderTruth, turns));
    if (flippedBit >= 0) word.flipBit(flippedBit);
    const EncoderAxisFormat& configured = settings_.format[i];
    const uint64_t count = decodeCount(word, configured);
    // Calibration also uses the working settings: this axis's bit of encoderReverse and its
    // offset.
    return calibratedCount(count, configured.bitsPerRev, (settings_.encoderReverse & axisFlag(axis)) != 0,
                           settings_.encoderOffset[i]);
}

uint64_t ControllerModel::readEncoder(Axis axis) {
    const EncoderFaults& fault = faults_.encoder[axisIndex(axis)];
    // Drawn only while the fault is on, so that other readings do not shift the sequence.
    const bool flip =
        fault.noisyBit >= 0 && fault.noisyBitProbability > 0.0 && nextNoise() < fault.noisyBitProbability;
    return encoderCount(axis, flip ? fault.noisyBit : -1);
}

// splitmix64: small, fast, and the same on every platform, unlike the standard distributions.
double ControllerModel::nextNoise() {
    noiseState_ += 0x9E3779B97F4A7C15u;
    uint64_t z = noiseState_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    // The top 53 bits scaled by 2^-53 give a value in [0, 1) that never reaches 1, so a
    // probability of 1 flips every reading.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

void ControllerModel::applyTracking() {
    const double rate =
        tracking_ ? config_.axis[axisIndex(Axis::Ra)].microstepsPerRev / kSiderealDaySeconds : 0.0;
    mountAxis(Axis::Ra).setTrackingSpeed(rate);
}

double ControllerModel::manualSpeed(Axis axis, int32_t commanded) const {
    const bool reversed = (settings_.motorReverse & axisFlag(axis)) != 0;
    // With RA's reverse flag set, a command of +100 moves RA at -100.
    return reversed ? -static_cast<double>(commanded) : static_cast<double>(commanded);
}

void ControllerModel::handleFrame(const uint8_t* payload, size_t length) {
    // Every completed frame is counted and logged, even an empty one or one that gets no reply.
    ++requestCount_;
    received_.emplace_back(payload, payload + length);
    // The oldest frame is dropped once the log is over the limit.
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
            // RA then Dec, 13 bytes each after the two leading bytes, 28 in all.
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
            // Without a settings file the store takes effect and is answered at once.
            if (config_.settingsFile.empty()) {
                stored_ = settings_;
                reply(command, r, sizeof r);
                break;
            }
            // Ids start at 1, so 0 can mean no store in PendingWrite.
            stores_.push_back({++lastStoreId_, settings_});
            // The reply carries the store id and is held until finishStore.
            reply(command, r, sizeof r, lastStoreId_);
            break;
        }
        case 24:
            // Needs the command, one skipped byte and eight format bytes.
            if (length < 10) break;
            for (int i = 0; i < kAxisCount; ++i) {
                const uint8_t* f = payload + 2 + 4 * i;
                // RA comes from payload bytes 2 to 5, Dec from bytes 6 to 9.
                settings_.format[i] = {f[0], f[1], f[2], f[3]};
            }
            break;
        case 33:
            if (length < 3) break;
            for (Axis axis : kAxes) {
                // Byte 1 is not read; byte 2 is the axis mask.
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
            // Any nonzero byte turns tracking on.
            tracking_ = payload[2] != 0;
            applyTracking();
            break;
        case 50:
            if (length < 5) break;
            // Byte 2 is not read; bytes 3 and 4 replace the motor reverse bytes.
            settings_.motorReverse = payload[3];
            settings_.motorReverseCompanion = payload[4];
            break;
        case 122: {
            ReplyBuilder r(122);
            // Each reading may draw noise, RA before Dec, which fixes the order of the draws.
            r.u32(static_cast<uint32_t>(readEncoder(Axis::Ra)))
                .u32(static_cast<uint32_t>(readEncoder(Axis::Dec)));
            reply(command, r.data(), r.length());
            break;
        }
        case 124: {
            // Changes only the working settings; command 13 stores them.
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
            // Unlike command 32, a goto is answered, even when the mask selects no axis.
            const uint8_t r[] = {37, 1};
            reply(command, r, sizeof r);
            break;
        }
        default:
            break;
    }
}

void ControllerModel::reply(uint8_t command, const uint8_t* payload, size_t length, uint64_t store) {
    // silent drops every reply and withholdReplyTo drops one command's; the request has already
    // taken effect either way.
    if (faults_.silent || faults_.withholdReplyTo == command) return;

    uint8_t corrupted[255];
    // Copied so the fault can alter bytes without touching the caller's buffer.
    std::memcpy(corrupted, payload, length);
    // The last byte, so that the command echo (and with it the frame's meaning) survives
    // wherever there is more than one byte.
    if (faults_.garbageInsideFrames) corrupted[length - 1] ^= 0xA5;

    // Replies leave in the order of their requests even if the delay is shortened meanwhile.
    double delay = std::max(std::chrono::duration<double>(faults_.replyDelay).count(), 0.0);
    // A paced line adds its own reply delay on top of the fault's.
    if (paced()) delay += std::chrono::duration<double>(config_.lineTiming.replyDelay).count();
    // Due times never decrease: with lastDue_ at 2.0 s and a new due time of 1.5 s, the reply is
    // due at 2.0 s.
    const double due = std::max(time_ + delay, lastDue_);
    lastDue_ = due;

    std::vector<uint8_t> bytes;
    appendFrame(bytes, corrupted, length);
    // A negative count means no extra frames.
    int extra = std::clamp(faults_.extraFramesPerReply, 0, kMaxExtraFrames);
    // Merging with no extra frames still adds one unsolicited frame, so there is something to
    // merge with.
    if (faults_.mergeReplies && extra == 0) extra = 1;
    for (int i = 0; i < extra; ++i) {
        // The sequence wraps after 255 because it is a byte.
        const uint8_t unsolicited[] = {kUnsolicitedCommand, unsolicitedSequence_++};
        // Unmerged, each frame is queued as its own write with the same due time; merged, all of
        // them leave as one write.
        if (!faults_.mergeReplies) {
            pending_.push_back({due, std::move(bytes), store});
            // A moved-from vector has an unspecified state, so it is cleared before reuse.
            bytes.clear();
        }
        appendFrame(bytes, unsolicited, sizeof unsolicited);
    }
    pending_.push_back({due, std::move(bytes), store});
}

void ControllerModel::appendFrame(std::vector<uint8_t>& out, const uint8_t* payload, size_t length) {
    // Puts 1 to 3 junk bytes before the start byte; none of them equals the start byte.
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
    // The length fits a byte, since payloads here are at most 255 bytes.
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), payload, payload + length);
}

}  // namespace qv2::sim
