// The controller data the link reads and the window shows. Plain fixed-size records:
// they are copied byte for byte between the link thread's and the window thread's copies
// (see app_model.h), so nothing in here may own memory.
#pragma once

#include <cstdint>

namespace qv2 {

// Encoder data format, in record order. On the wire (and in the writeEncoderFormat
// channel payload) the same bytes travel per axis instead; see wireOrder()/fromWireOrder().
struct EncoderFormat {
    uint8_t raFlags = 0;  // bit 0 invert data, bit 1 Gray format, bit 2 kept but not shown
    uint8_t decFlags = 0;
    uint8_t raLeadingBits = 12;
    uint8_t raBitsPerRev = 25;
    uint8_t raRevBits = 0;
    uint8_t decLeadingBits = 12;
    uint8_t decBitsPerRev = 25;
    uint8_t decRevBits = 0;
};
static_assert(sizeof(EncoderFormat) == 8);

enum EncoderFlag : uint8_t { kInvertData = 0x01, kGrayFormat = 0x02 };

struct EncoderWireFormat {
    uint8_t bytes[8];  // raFlags, raLeadingBits, raBitsPerRev, raRevBits, then the same for Dec
};

constexpr EncoderWireFormat wireOrder(const EncoderFormat& f) {
    return {{f.raFlags, f.raLeadingBits, f.raBitsPerRev, f.raRevBits, f.decFlags, f.decLeadingBits,
             f.decBitsPerRev, f.decRevBits}};
}

constexpr EncoderFormat fromWireOrder(const uint8_t w[8]) {
    EncoderFormat f;
    f.raFlags = w[0];
    f.raLeadingBits = w[1];
    f.raBitsPerRev = w[2];
    f.raRevBits = w[3];
    f.decFlags = w[4];
    f.decLeadingBits = w[5];
    f.decBitsPerRev = w[6];
    f.decRevBits = w[7];
    return f;
}

struct EncoderCalibration {
    uint8_t reverseFlags = 0;  // bit 0 RA, bit 1 Dec
    uint32_t raOffset = 0;     // encoder counts
    uint32_t decOffset = 0;
};

struct EncoderSettings {
    EncoderFormat format;
    uint64_t raCountsPerRev = 0;
    uint64_t decCountsPerRev = 0;
    EncoderCalibration calibration;
};

struct EncoderPositions {
    uint8_t valid = 0;  // 1 when the record holds a reading
    uint64_t raCount = 0;
    uint64_t decCount = 0;
    uint32_t raArcsec = 0;
    uint32_t decArcsec = 0;
};

// One axis' block of the drive-parameter reply (command 21). P1..P16 are stored as
// received and handed on; the tool does not interpret them.
struct DriveGroup {
    uint32_t maxSpeedFactor = 0;  // 16-bit on the wire
    uint16_t p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0;
    uint8_t p6 = 0, p7 = 0, p8 = 0, p9 = 0, p10 = 0, p11 = 0, p12 = 0;
    uint16_t p13 = 0, p14 = 0;
    uint8_t p15 = 0;
    uint32_t p16 = 0;
};

struct DeviceInfo {
    uint32_t identWord = 0;
    uint32_t handshakeWord = 0;
    uint8_t handshakeByte = 0;
    uint8_t raAxisByte = 0;
    uint8_t decAxisByte = 0;
    uint32_t raGearRatio = 0;
    uint32_t raMicrosteps = 0;  // microsteps per revolution of the axis
    uint32_t raBaseSpeed = 0;   // unit of the manual speeds
    uint32_t decGearRatio = 0;
    uint32_t decMicrosteps = 0;
    uint32_t decBaseSpeed = 0;
    uint8_t motorReverse = 0;           // bit 0 RA, bit 1 Dec
    uint8_t motorReverseCompanion = 0;  // sent back unchanged with the reverse flags
    DriveGroup raDrive;                 // raDrive.maxSpeedFactor is raMaxSpeedFactor
    DriveGroup decDrive;
    uint32_t raMaxSpeed = 0;  // derived: base speed x max speed factor, modulo 2^32
    uint32_t decMaxSpeed = 0;
};

// One reading of the live monitor: what the controller answered and what the link had asked
// of the mount when it asked. Times are the link's, taken when the reply was complete.
struct MonitorSample {
    uint32_t sequence = 0;        // readings since the monitor was switched on, from 0
    int64_t monotonicMicros = 0;  // steady clock: for rates and intervals
    int64_t requestMicros = 0;    // steady clock when it was asked for; the encoder was read between
    int64_t utcMicros = 0;        // wall clock (UTC, since 1970): for showing and files
    uint32_t raCount = 0;
    uint32_t decCount = 0;
    uint32_t raArcsec = 0;  // as the encoder readings are shown: count x 1296000 / 2^bits
    uint32_t decArcsec = 0;
    EncoderFormat format;          // the format the controller decoded with (the link's last)
    uint32_t formatSerial = 0;     // counts format writes since the connection; tells candidates apart
    uint8_t hasAxisPositions = 0;  // 1 when the controller also answered request 31
    int32_t raAxisPosition = 0;    // motor position counters, microsteps
    int32_t decAxisPosition = 0;
    // What the link had last sent for each axis when it asked: manual speed in microsteps per
    // second as sent (0 when stopped), sidereal tracking, and a goto or flip under way (its
    // speed is the controller's own).
    int32_t raManualSpeed = 0;
    int32_t decManualSpeed = 0;
    uint8_t tracking = 0;
    uint8_t positioning = 0;
};

struct ControllerData {
    DeviceInfo deviceInfo;
    EncoderSettings encoderSettings;
    EncoderPositions positions;
};

}  // namespace qv2
