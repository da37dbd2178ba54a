// Drives a ControllerProtocol directly: no threads, no port. Host frames are recorded,
// device replies are handed in as payloads, the sidereal time is whatever the test sets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "link/controller_protocol.h"
#include "support/recording_listener.h"

namespace qv2::testing {

using Bytes = std::vector<uint8_t>;

struct FrameRecorder : iHostFrameWriter {
    std::vector<Bytes> frames;
    void writePort(const uint8_t* frame, size_t length) override { frames.emplace_back(frame, frame + length); }
    // The payloads of the recorded host frames (start byte and length checked and stripped).
    std::vector<Bytes> payloads() const;
};

// Time stands still until a test moves it.
struct ManualLinkClock : iLinkClock {
    int64_t micros = 1'000'000;
    int64_t monotonicMicros() const override { return micros; }
    int64_t utcMicros() const override { return 1'700'000'000'000'000 + micros; }
};

struct FixedSky : iSiderealClock {
    double hours = 0;
    double localSiderealTime() const override { return hours; }
};

// What a controller answers in the handshake.
struct ControllerReplies {
    uint32_t identWord = 0x01020304;
    uint8_t handshakeByte = 7;
    uint32_t handshakeWord = 0x0A0B0C0D;
    uint32_t raGearRatio = 144, raMicrosteps = 2400000, raBaseSpeed = 100;
    uint32_t decGearRatio = 130, decMicrosteps = 2400000, decBaseSpeed = 100;
    uint16_t raMaxSpeedFactor = 800, decMaxSpeedFactor = 800;
    uint8_t motorReverse = 0x02, motorReverseCompanion = 0x5A;
    uint8_t wireFormat[8] = {0x02, 0, 24, 12, 0x00, 1, 22, 0};
    uint8_t reverseFlags = 0x01;
    uint32_t raOffset = 1000, decOffset = 4294967295u;

    Bytes identity() const;
    Bytes handshakeByteReply() const;
    Bytes handshakeWordReply() const;
    Bytes axisInfo() const;
    Bytes driveParameters() const;
    Bytes encoderFormat() const;
    Bytes calibration() const;
};

void appendLe32(Bytes& b, uint32_t v);

class ProtocolFixture : public ::testing::Test {
protected:
    LinkOutcome reply(const Bytes& payload);
    LinkOutcome tick();
    LinkOutcome ticks(int n);  // the first outcome that is not NoAction, else NoAction
    // A command message as the channel carries it: header, code, arguments.
    void command(std::initializer_list<uint8_t> codeAndArguments);
    // Runs the whole handshake with `replies` and clears the records afterwards.
    void connect(const ControllerReplies& replies = {});
    Bytes lastPayload() const;

    RecordingListener listener;
    FixedSky sky;
    FrameRecorder port;
    ManualLinkClock clock;
    ControllerProtocol protocol{listener, sky, port, EncoderFormat{}, clock};
};

}  // namespace qv2::testing
