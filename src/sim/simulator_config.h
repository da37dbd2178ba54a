// What the simulated QV4 controller is: its identity, the two axes of the mount behind it,
// the absolute encoders on those axes as they are really built, the settings it starts
// with, and the faults it can be told to show. Plain values; tests change any field before
// they build a ControllerModel or a SimulatorHost.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qv2::sim {

enum class Axis : int { Ra = 0, Dec = 1 };
inline constexpr int kAxisCount = 2;
inline constexpr int axisIndex(Axis axis) {
    return static_cast<int>(axis);
}

// Axis bits as the controller's masks and flag bytes carry them.
inline constexpr uint8_t kRaMask = 0x80;  // axis masks of commands 32, 33, 35, 37
inline constexpr uint8_t kDecMask = 0x40;
inline constexpr uint8_t kRaFlag = 0x01;  // reverse flags (motor and encoder)
inline constexpr uint8_t kDecFlag = 0x02;

inline constexpr uint8_t kInvertDataFlag = 0x01;
inline constexpr uint8_t kGrayCodeFlag = 0x02;

// One axis' encoder data format, in the per-axis order the wire uses:
// flags, leading bits, bits per revolution, bits for revolutions.
struct EncoderAxisFormat {
    uint8_t flags = 0;
    uint8_t leadingBits = 0;
    uint8_t bitsPerRev = 24;
    uint8_t revBits = 0;

    bool operator==(const EncoderAxisFormat&) const = default;
};

// The settings the controller keeps in its memory and saves with command 13. The working
// copy is what the commands change; the stored copy is what a power cycle brings back.
struct ControllerSettings {
    EncoderAxisFormat format[kAxisCount] = {{kGrayCodeFlag, 0, 24, 12}, {0, 1, 23, 0}};
    uint8_t encoderReverse = 0;                   // kRaFlag, kDecFlag
    uint32_t encoderOffset[kAxisCount] = {0, 0};  // in counts
    uint8_t motorReverse = 0;                     // kRaFlag, kDecFlag
    uint8_t motorReverseCompanion = 0x10;

    bool operator==(const ControllerSettings&) const = default;
};

// The drive group of command 21: values the tool stores and never interprets.
struct DriveParameters {
    uint8_t p1 = 16;
    uint16_t p2 = 1200, p3 = 800, p4 = 250, p5 = 60;
    uint8_t p6 = 3, p7 = 10, p8 = 20, p9 = 1, p10 = 0, p11 = 5, p12 = 8;
    uint16_t p13 = 1500, p14 = 300;
    uint8_t p15 = 2;
    uint32_t p16 = 100000;
};

struct AxisConfig {
    uint8_t axisByte = 1;
    uint32_t gearRatio = 144;
    // 200 full steps x 64 microsteps per motor turn x the 144:1 worm gear.
    uint32_t microstepsPerRev = 1843200;
    // Microsteps per second; 21 is about the sidereal rate of this axis.
    uint32_t baseSpeed = 21;
    uint16_t maxSpeedFactor = 800;
    DriveParameters drive;

    // The encoder as built: the format it really emits. Limits: bitsPerRev 1..32,
    // revBits 0..31, leadingBits 0..32.
    EncoderAxisFormat encoderTruth = {kGrayCodeFlag, 0, 24, 12};
    // Where the encoder's zero sits, as a fraction of a turn of the axis.
    double encoderZero = 0.0;
    // Axis position at start, in microsteps.
    double initialPosition = 0.0;

    double maxSpeed() const { return static_cast<double>(baseSpeed) * maxSpeedFactor; }
};

inline AxisConfig defaultAxis(uint8_t axisByte, EncoderAxisFormat encoderTruth, double encoderZero) {
    AxisConfig axis;
    axis.axisByte = axisByte;
    axis.encoderTruth = encoderTruth;
    axis.encoderZero = encoderZero;
    return axis;
}

// How fast bytes cross the line. Unpaced, a byte is there the moment it is written, which
// keeps tests quick. Paced, a byte takes 10 bit times (start bit, 8 data bits, stop bit) at
// the line's baud rate both ways: a request is taken in when its last byte would have
// arrived, its reply starts replyDelay later and its bytes leave no faster than the rate
// allows, so a reading [122, 1] and its 11-byte reply take (4 + 11) x 10 / baud + replyDelay.
struct LineTiming {
    static constexpr uint32_t kFallbackBaud = 115200;  // where the line cannot tell its rate
    static constexpr uint32_t kMaxBaud = 4000000;

    bool paced = false;
    // 0: the rate the client set on the line, looked at with every read.
    uint32_t baud = 0;
    // The controller's own time to answer: its main loop noticing a complete frame and
    // building the reply. 2 ms is the order of a small controller's loop; the fault
    // SimulatorFaults::replyDelay adds to it.
    std::chrono::microseconds replyDelay{2000};
};

struct SimulatorConfig {
    uint32_t identWord = 0x00040001;
    uint8_t handshakeByte = 0x04;
    uint32_t handshakeWord = 0x00010203;
    AxisConfig axis[kAxisCount] = {defaultAxis(1, {kGrayCodeFlag, 0, 24, 12}, 0.25),
                                   defaultAxis(2, {0, 1, 23, 0}, 0.6)};
    // What the controller holds at start, stored and working alike. The default format is
    // the encoders' true one, so readings are right out of the box, and it differs from the
    // tool's built-in default, so a handshake visibly reads it.
    ControllerSettings settings;
    // Empty: settings live in memory only. Otherwise `store` also writes this file, and a
    // host reads it at start when it exists.
    std::string settingsFile;
    // Empty: none. Otherwise the working settings (what the commands changed, stored or not)
    // are taken from this file at start and written to it when the host stops, as if the
    // controller had stayed switched on between two runs of a tool.
    std::string workingSettingsFile;
    LineTiming lineTiming;
};

// Returns an empty text when the configuration can be simulated, else what is wrong.
std::string validateConfig(const SimulatorConfig& config);

enum class IdentityFault { None, WrongCommandByte, WrongLength };

// Faults of one axis' encoder as operators meet them. They show in the counts of request 122;
// the position counters of request 31 follow the motor and show none of them.
//
// - Noisy bit: on each reading, bit `noisyBit` of the word the encoder sends (0 is the last
//   bit sent, the least significant data bit) arrives flipped with probability
//   noisyBitProbability. The controller decodes the flipped word, so with Gray code one bad
//   bit can move the count by more than one step. Drawn from SimulatorFaults::noiseSeed, so
//   the same seed and the same readings give the same flips.
// - Reversed wiring: the encoder counts the other way to the axis, as if its direction line
//   were wired the wrong way round; its zero stays where it was.
// - Slipping coupling: while the axis moves faster than slipAboveSpeed (microsteps per second,
//   absolute), the encoder's shaft lags behind by slipFraction of that motion. The slip
//   accumulates and stays: motor counter and encoder drift apart with every fast move.
struct EncoderFaults {
    int noisyBit = -1;  // -1 none; 0 to 94
    double noisyBitProbability = 0.0;
    bool reversed = false;
    double slipFraction = 0.0;  // 0 to 1
    double slipAboveSpeed = 0.0;

    bool operator==(const EncoderFaults&) const = default;
};

// Faults the controller can be told to show. Changing them at run time takes effect from the
// next request on.
struct SimulatorFaults {
    // WrongCommandByte answers [2, identWord]; WrongLength answers six bytes [1, identWord, 0].
    IdentityFault wrongIdentity = IdentityFault::None;
    bool silent = false;                // requests are carried out, no reply ever leaves
    int withholdReplyTo = -1;           // command number whose replies never leave; -1 none
    bool garbageBeforeFrames = false;   // 1..3 bytes other than 0x55 before every frame
    bool garbageInsideFrames = false;   // the last payload byte of every reply is corrupted
    bool splitIntoSingleBytes = false;  // the host writes byte by byte, 1 ms apart
    // A reply and the frames that follow it leave in one write; if no extra frames are asked
    // for, one is added so that there is something to merge.
    bool mergeReplies = false;
    int extraFramesPerReply = 0;  // unsolicited frames [0xEE, n] after every reply
    // Replies leave this long after their request: model time with a manual clock, real
    // time on a real-time host.
    std::chrono::milliseconds replyDelay{0};
    // After the N-th request (its reply written) the device vanishes; -1 never.
    int vanishAfterRequests = -1;
    EncoderFaults encoder[kAxisCount];
    uint64_t noiseSeed = 1;
};

}  // namespace qv2::sim
