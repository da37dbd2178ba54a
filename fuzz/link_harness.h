// The link's single-threaded core without threads, channel or port, for the fuzz targets:
// a DeviceFrameParser feeding a ControllerProtocol, with the connection flags CommControl
// keeps, and a port stand-in that checks every host frame as it is written.
//
// Invariants checked here (a violation aborts, which libFuzzer reports with the input):
//   - the protocol state is always one of the ProtocolState enumerators;
//   - every host frame is AA n payload, n is the payload length of the frame's command
//     (1 identity/handshake/config, 2 store/read/poll, 3 stop/tracking/axis positions,
//     5 motor reverse, 7 move, 10 format, 11 calibration/goto/set positions), with the fixed
//     bytes the command always carries;
//   - a frame is written only while a port is open, by a step that may send (a handshake
//     start, a command, a tick that ends a pause, a reply in a state that asks the next
//     question), and never more than one per step;
//   - after a request that the controller answers, the state awaits that answer;
//   - listener calls carry status codes that have a text, questions 1..5, and positions only
//     as the answer to a read in mode 0.
// Frames and command messages are handed over in heap blocks of exactly their size, so that
// AddressSanitizer catches any read beyond them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "link/channel_messages.h"
#include "link/controller_contract.h"
#include "link/controller_protocol.h"
#include "link/frames.h"
#include "model/status.h"

namespace qv2::fuzz {

inline bool isDefinedState(ProtocolState s) {
    switch (s) {
        case ProtocolState::Offline:
        case ProtocolState::Idle:
        case ProtocolState::Pause:
        case ProtocolState::AwaitIdentity:
        case ProtocolState::AwaitHandshakeByte:
        case ProtocolState::AwaitHandshakeWord:
        case ProtocolState::AwaitAxisInfo:
        case ProtocolState::AwaitDriveParameters:
        case ProtocolState::AwaitEncoderFormat:
        case ProtocolState::AwaitCalibration:
        case ProtocolState::AwaitEncoderCounts:
        case ProtocolState::AwaitSilentCounts:
        case ProtocolState::AwaitMoveAccepted:
        case ProtocolState::PollMotion:
        case ProtocolState::AwaitMotionStatus:
        case ProtocolState::AwaitAxisPositions:
        case ProtocolState::AwaitCalibrationWritten:
        case ProtocolState::AwaitSettingsStored:
            return true;
    }
    return false;
}

// Checks the shape of one host frame; returns its command byte.
inline uint8_t checkHostFrame(const uint8_t* frame, size_t length) {
    FUZZ_CHECK(length >= 3 && length <= kMaxHostFrame);
    FUZZ_CHECK(frame[0] == kHostFrameStart);
    FUZZ_CHECK(frame[1] == length - 2);
    const uint8_t* p = frame + 2;
    const uint8_t command = p[0];
    // Every request the link sends is one the controller contract lists, at its length.
    const RequestContract* contract = findContract(command);
    FUZZ_CHECK(contract != nullptr && contract->requestLength == length - 2);
    switch (command) {
        case 13:
        case 30:
        case 122:
        case 125:
        case 126:
            FUZZ_CHECK(p[1] == 1);
            break;
        case 31:
            FUZZ_CHECK(p[1] == 1 && p[2] == 0xC0);
            break;
        case 33:
            FUZZ_CHECK(p[1] == 0 && (p[2] == 0 || p[2] == 0x40 || p[2] == 0x80 || p[2] == 0xC0));
            break;
        case 35:
            FUZZ_CHECK(p[1] == 0 && (p[2] == 0 || p[2] == 0x40 || p[2] == 0x80));
            break;
        case 36:
            FUZZ_CHECK(p[1] == 0);
            break;
        case 50:
            FUZZ_CHECK(p[1] == 0 && p[2] == 0xC0);
            break;
        case 24:
        case 124:
            FUZZ_CHECK(p[1] == 1);
            break;
        case 32:
        case 37:
            FUZZ_CHECK(p[1] == 1 && p[2] == 0xC0);
            break;
        default:
            break;
    }
    return command;
}

// The state a request leaves the link in when the controller answers it.
inline bool awaitsAnswerTo(ProtocolState s, uint8_t command) {
    switch (command) {
        case 1:
            return s == ProtocolState::AwaitIdentity;
        case 3:
            return s == ProtocolState::AwaitHandshakeByte;
        case 2:
            return s == ProtocolState::AwaitHandshakeWord;
        case 20:
            return s == ProtocolState::AwaitAxisInfo;
        case 21:
            return s == ProtocolState::AwaitDriveParameters;
        case 23:
            return s == ProtocolState::AwaitEncoderFormat;
        case 123:
            return s == ProtocolState::AwaitCalibration;
        case 13:
            return s == ProtocolState::AwaitSettingsStored;
        case 122:
            return s == ProtocolState::AwaitEncoderCounts || s == ProtocolState::AwaitSilentCounts;
        case 125:
        case 126:
            return s == ProtocolState::AwaitEncoderCounts;
        case 124:
            return s == ProtocolState::AwaitCalibrationWritten;
        case 30:
            return s == ProtocolState::AwaitMotionStatus;
        case 31:
            return s == ProtocolState::AwaitAxisPositions;
        case 37:
            return s == ProtocolState::AwaitMoveAccepted;
        default:
            return true;  // no answer comes; any state will do
    }
}

// States in which a reply makes the link ask its next question.
inline bool replySends(ProtocolState s) {
    switch (s) {
        case ProtocolState::AwaitHandshakeByte:
        case ProtocolState::AwaitHandshakeWord:
        case ProtocolState::AwaitAxisInfo:
        case ProtocolState::AwaitDriveParameters:
        case ProtocolState::AwaitEncoderFormat:
        case ProtocolState::AwaitMotionStatus:  // second pass of a goto
        case ProtocolState::AwaitAxisPositions:
            return true;
        default:
            return false;
    }
}

class CheckingListener : public iNotificationListener {
public:
    void showStatus(int32_t code) override { FUZZ_CHECK(statusText(code) != nullptr); }
    void onConnected(int32_t statusCode, const DeviceInfo&, const EncoderSettings&) override {
        FUZZ_CHECK(statusCode == code(StatusCode::ConnectionEstablished));
        FUZZ_CHECK(expectConnected);
        ++connected;
    }
    void askMeridianFlip(int32_t question) override { FUZZ_CHECK(question >= 1 && question <= 5); }
    void onEncoderPositions(const EncoderPositions& positions) override {
        FUZZ_CHECK(expectPositions);
        FUZZ_CHECK(positions.valid == 1);
    }

    bool expectConnected = false;
    bool expectPositions = false;
    int connected = 0;
};

struct FixedSky : iSiderealClock {
    double hours = 0;
    double localSiderealTime() const override { return hours; }
};

class LinkHarness : private iHostFrameWriter, private DeviceFrameParser::Handler {
public:
    LinkHarness() : protocol_(listener_, sky_, *this, EncoderFormat{}) {}

    bool portOpen() const { return portOpen_; }
    bool linkUp() const { return linkUp_; }
    ProtocolState state() const { return protocol_.state(); }
    void setSiderealTime(double hours) { sky_.hours = hours; }

    // The connect flow once the port opened: the parser forgets a half frame, [1] goes out.
    void openAndBeginHandshake() {
        FUZZ_CHECK(!portOpen_);
        portOpen_ = true;
        parser_.reset();
        Step step(*this, 1);
        protocol_.beginHandshake();
        FUZZ_CHECK(written_ == 1 && lastCommand_ == 1);
    }

    void closePort() {
        portOpen_ = false;
        linkUp_ = false;
    }

    void tick() {
        if (!portOpen_) return;
        const bool paused = protocol_.state() == ProtocolState::Pause;
        Step step(*this, paused ? 1 : 0);
        const LinkOutcome outcome = protocol_.handleTick();
        FUZZ_CHECK(outcome != LinkOutcome::LinkUp);
        if (written_ > 0) FUZZ_CHECK(protocol_.state() != ProtocolState::Pause);
        apply(outcome);
    }

    void serialData(const uint8_t* bytes, size_t count) {
        if (portOpen_) parser_.parse(bytes, count, *this);
    }

    // The whole command message, header included, as the channel carries it.
    void command(const uint8_t* message, size_t size) {
        FUZZ_CHECK(size >= 1 && size <= kMaxChannelMessage);
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
        std::memcpy(exact.get(), message, size);
        Step step(*this, 1);
        protocol_.handleCommand(exact.get(), size);
    }

private:
    // Brackets one step of the link: how many frames it may write, and the checks after it.
    class Step {
    public:
        // A step may also carry out commands that waited for the line and ask for the
        // monitor's next reading.
        Step(LinkHarness& h, int allowed) : h_(h) {
            h_.allowed_ = allowed + int(DeferredCommands::kCapacity) + 2;
            h_.written_ = 0;
            FUZZ_CHECK(isDefinedState(h_.protocol_.state()));
        }
        ~Step() {
            FUZZ_CHECK(isDefinedState(h_.protocol_.state()));
            // The monitor's readings leave the state as it is, by design.
            if (h_.written_ > 0 && h_.portOpen_ && !h_.protocol_.monitorOn())
                FUZZ_CHECK(awaitsAnswerTo(h_.protocol_.state(), h_.lastCommand_));
            h_.allowed_ = 0;
        }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        LinkHarness& h_;
    };

    void writePort(const uint8_t* frame, size_t length) override {
        FUZZ_CHECK(portOpen_);
        FUZZ_CHECK(written_ < allowed_);
        lastCommand_ = checkHostFrame(frame, length);
        ++written_;
    }

    void onDeviceFrame(const uint8_t* frame, uint8_t payloadLength) override {
        if (!portOpen_) return;  // frames behind one that closed the port are dropped
        FUZZ_CHECK(frame[0] == kDeviceFrameStart && frame[1] == payloadLength);
        const size_t size = size_t(payloadLength) + 2;
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
        std::memcpy(exact.get(), frame, size);

        const ProtocolState before = protocol_.state();
        listener_.expectConnected = before == ProtocolState::AwaitCalibration;
        // A reading may have waited for the line behind readings of other modes given later, so
        // the mode of the last one given does not tell; the state does.
        listener_.expectPositions = before == ProtocolState::AwaitEncoderCounts;
        const int connectedBefore = listener_.connected;
        LinkOutcome outcome;
        {
            Step step(*this, replySends(before) ? 1 : 0);
            outcome = protocol_.handleDeviceFrame(exact.get(), payloadLength);
        }
        listener_.expectConnected = false;
        listener_.expectPositions = false;
        FUZZ_CHECK((outcome == LinkOutcome::LinkUp) == (listener_.connected > connectedBefore));
        if (outcome == LinkOutcome::DropLink) FUZZ_CHECK(before == ProtocolState::AwaitIdentity);
        apply(outcome);
    }

    void apply(LinkOutcome outcome) {
        switch (outcome) {
            case LinkOutcome::NoAction:
                return;
            case LinkOutcome::LinkUp:
                FUZZ_CHECK(protocol_.state() == ProtocolState::Idle);
                linkUp_ = portOpen_;
                return;
            case LinkOutcome::DropLink:
                closePort();
                return;
        }
    }

    CheckingListener listener_;
    FixedSky sky_;
    DeviceFrameParser parser_;
    ControllerProtocol protocol_;
    bool portOpen_ = false;
    bool linkUp_ = false;
    int allowed_ = 0;
    int written_ = 0;
    uint8_t lastCommand_ = 0;
};

}  // namespace qv2::fuzz
