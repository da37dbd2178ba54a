// Fuzz target: the device frame parser driving the response state machine through every
// protocol state, with commands and ticks interleaved.
//
// The input is a program. Byte 0 chooses how commands reach the protocol: bit 0 clear, only
// once the link is up (as CommControl passes them); bit 0 set, whenever a port is open, so
// that commands also land in the middle of a handshake. Then one operation per byte:
//
//   op % 8   operation                 operands
//   0        device bytes              n (0..63), then n raw bytes
//   1        one tick
//   2        several ticks             n (0..15)
//   3        command message           code (4..18), argument count (0..9), arguments
//   4        connect                   (the port opens and the handshake begins)
//   5        the answer the state awaits, well formed or cut short   variant, values
//   6        disconnect
//   7        sidereal time             hours = byte x 24 / 256
//
// Invariants: those of link_harness.h (defined states, host frame shapes, who may write and
// when, no read outside a frame).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/link_harness.h"

namespace {

using qv2::ProtocolState;
using qv2::fuzz::FuzzInput;
using qv2::fuzz::LinkHarness;

void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A reply of the layout the current state reads, so that the fuzzer gets past the handshake
// without having to find a 58-byte drive parameter reply by itself.
std::vector<uint8_t> awaitedReply(ProtocolState state, FuzzInput& in) {
    const uint8_t variant = in.next();
    std::vector<uint8_t> p;
    switch (state) {
        case ProtocolState::AwaitIdentity:
            p = {static_cast<uint8_t>((variant & 0x02) != 0 ? 2 : 1)};
            putLe32(p, in.next32());
            break;
        case ProtocolState::AwaitHandshakeByte:
            p = {3, in.next()};
            break;
        case ProtocolState::AwaitHandshakeWord:
            p = {2};
            putLe32(p, in.next32());
            break;
        case ProtocolState::AwaitAxisInfo:
            p = {20, 0};
            for (int axis = 0; axis < 2; ++axis) {
                p.push_back(static_cast<uint8_t>(axis + 1));
                putLe32(p, 144);                           // gear ratio
                putLe32(p, 1843200u + in.next() * 4096u);  // microsteps
                putLe32(p, in.next());                     // base speed
            }
            break;
        case ProtocolState::AwaitDriveParameters:
            p = {21, 0, in.next(), in.next()};
            for (int axis = 0; axis < 2; ++axis) {
                p.push_back(in.next());  // maximum speed factor
                p.push_back(in.next());
                for (int i = 2; i < 27; ++i) p.push_back(static_cast<uint8_t>(i));
            }
            break;
        case ProtocolState::AwaitEncoderFormat:
            p = {23};
            for (int i = 0; i < 8; ++i) p.push_back(in.next());
            break;
        case ProtocolState::AwaitCalibration:
            p = {123, in.next()};
            putLe32(p, in.next32());
            putLe32(p, in.next32());
            break;
        case ProtocolState::AwaitEncoderCounts:
        case ProtocolState::AwaitSilentCounts:
            p = {122};
            putLe32(p, in.next32());
            putLe32(p, in.next32());
            break;
        case ProtocolState::AwaitMotionStatus: {
            const bool moving = (variant & 0x04) != 0;
            p = {30, 1, static_cast<uint8_t>(moving ? 3 : 1), static_cast<uint8_t>(moving ? 3 : 0)};
            break;
        }
        case ProtocolState::AwaitAxisPositions:
            p = {31, 1, 0, 0};
            putLe32(p, in.next32());
            putLe32(p, in.next32());
            break;
        default:
            p = {in.next(), 1};
            break;
    }
    // Cut short by up to three bytes: every layout must cope with a reply that is too short.
    const size_t cut = variant & 0x03;
    if ((variant & 0x80) != 0) p.resize(p.size() > cut ? p.size() - cut : 0);
    std::vector<uint8_t> frame{0x55, static_cast<uint8_t>(p.size())};
    frame.insert(frame.end(), p.begin(), p.end());
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    LinkHarness link;
    const bool commandsAnyTime = (in.next() & 0x01) != 0;

    while (!in.empty()) {
        switch (in.next() % 8) {
            case 0: {
                uint8_t bytes[63];
                const size_t n = in.take(bytes, in.next() % 64);
                link.serialData(bytes, n);
                break;
            }
            case 1:
                link.tick();
                break;
            case 2:
                for (int n = in.next() % 16; n > 0; --n) link.tick();
                break;
            case 3: {
                uint8_t message[12];
                message[1] = static_cast<uint8_t>(4 + in.next() % (qv2::kLastCommandCode - 3));
                const size_t arguments = in.take(message + 2, in.next() % 10);
                const size_t messageSize = 2 + arguments;
                message[0] = qv2::messageHeader(qv2::MessageClass::Command, messageSize - 1);
                if (commandsAnyTime ? link.portOpen() : link.linkUp()) link.command(message, messageSize);
                break;
            }
            case 4:
                if (!link.portOpen()) link.openAndBeginHandshake();
                break;
            case 5: {
                const std::vector<uint8_t> frame = awaitedReply(link.state(), in);
                link.serialData(frame.data(), frame.size());
                break;
            }
            case 6:
                link.closePort();
                break;
            case 7:
                link.setSiderealTime(in.next() * 24.0 / 256.0);
                break;
        }
    }
    return 0;
}
