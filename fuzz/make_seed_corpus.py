#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

The seeds are whole, well-formed sessions (connect, handshake, commands, replies) in each
target's input format, so that the fuzzer starts from deep states and mutates from there.
Run it again after changing a target's input format; the files are checked in.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


# Replies of a controller as the simulator gives them (payloads).
def drive_group():
    return struct.pack("<H", 800) + bytes(range(2, 27))


IDENTITY = b"\x01" + le32(0x00040001)
HANDSHAKE_BYTE = b"\x03\x04"
HANDSHAKE_WORD = b"\x02" + le32(0x00010203)
AXIS_INFO = b"\x14\x00" + b"".join(bytes([a]) + le32(144) + le32(1843200) + le32(21) for a in (1, 2))
DRIVE = b"\x15\x00\x00\x10" + drive_group() + drive_group()
FORMAT = bytes([23, 2, 0, 24, 12, 0, 1, 23, 0])
CALIBRATION = b"\x7b\x00" + le32(0) + le32(0)
COUNTS = b"\x7a" + le32(123456) + le32(654321)
CHAIN = [HANDSHAKE_BYTE, HANDSHAKE_WORD, AXIS_INFO, DRIVE, FORMAT, CALIBRATION]


def device_frame(payload):
    return bytes([0x55, len(payload)]) + payload


def host_frame(payload):
    return bytes([0xAA, len(payload)]) + payload


# ---- fuzz_channel: the channel byte stream ----------------------------------------------
def serial(data):
    out = b""
    for i in range(0, len(data), 31):
        chunk = data[i:i + 31]
        out += bytes([0xE0 | len(chunk)]) + chunk
    return out


TICK = b"\xa0\x00"
CONNECT_PORT_1 = bytes([0x86, 2, 1]) + le32(115200)


def command(code, *args):
    return bytes([0x80 | (1 + len(args)), code]) + bytes(args)


READER_STARTED_1 = bytes([0xC2, 2, 1])  # the first connection's reader: generation 1


def channel_session():
    s = CONNECT_PORT_1 + READER_STARTED_1 + serial(device_frame(IDENTITY)) + TICK + TICK
    for reply in CHAIN:
        s += serial(device_frame(reply))
    s += command(11, 0) + serial(device_frame(COUNTS))
    s += command(6, 4) + command(5, 2, 20) + command(7, 1) + command(4) + serial(device_frame(b"\x0d\x01"))
    s += bytes([0x8A, 14, 3]) + le32(0xFFFFFFFB) + le32(7) + serial(device_frame(b"\x7c\x01"))
    s += command(16, 2, 0) + command(3)
    return s


def channel_seeds():
    return {
        "session": channel_session(),
        "refused": command(11, 0) + command(3) + b"\x05\x80\x00\x81\x11\xc1\x01" + TICK,
        "gone": CONNECT_PORT_1 + bytes([0xC2, 1, 1]) + command(2, 1) + TICK,
    }


# ---- fuzz_protocol: programs --------------------------------------------------------------
OP_BYTES, OP_TICK, OP_TICKS, OP_COMMAND, OP_CONNECT, OP_REPLY, OP_DISCONNECT, OP_SKY = range(8)


def awaited(variant=0, values=b""):
    return bytes([OP_REPLY, variant]) + values


def protocol_handshake():
    p = bytes([OP_CONNECT]) + awaited(0, le32(0x00040001)) + bytes([OP_TICKS, 2])
    p += awaited(0, b"\x04")  # handshake byte
    p += awaited(0, le32(0x00010203))  # handshake word
    p += awaited(0, bytes([0, 21, 0, 21]))  # axis info: microsteps and base speed per axis
    p += awaited(0, bytes([0, 0x10, 0x20, 0x03, 0x20, 0x03]))  # drive parameters
    p += awaited(0, bytes([2, 0, 24, 12, 0, 1, 23, 0]))  # encoder format
    p += awaited(0, bytes([0]) + le32(0) + le32(0))  # calibration
    return p


def protocol_command(code, *args):
    return bytes([OP_COMMAND, code - 4, len(args)]) + bytes(args)


def protocol_seeds():
    base = b"\x00" + protocol_handshake()
    goto = protocol_command(15, *(le32(54000) + le32(324000))) + awaited(0, b"\x25")
    goto += bytes([OP_TICKS, 8]) + awaited(0x04) + bytes([OP_TICKS, 8]) + awaited(0)
    goto += awaited(0, b"\x25") + bytes([OP_TICKS, 8]) + awaited(0)
    return {
        "handshake": base,
        "commands": base + protocol_command(11, 0) + awaited(0, le32(1000) + le32(2000))
        + protocol_command(4) + awaited(0, b"\x0d") + protocol_command(5, 3, 20) + protocol_command(6, 4)
        + protocol_command(14, 3, *le32(0xFFFFFFFB), *le32(7)) + awaited(0, b"\x7c"),
        "positioning": base + bytes([OP_SKY, 30]) + goto + protocol_command(9, 4) + awaited(0, le32(0) + le32(0)),
        "any-time": b"\x01" + bytes([OP_CONNECT]) + protocol_command(11, 0) + awaited(0x81, le32(1) + le32(2))
        + protocol_command(8, 1, 0) + bytes([OP_TICKS, 15, OP_TICKS, 15, OP_TICKS, 15]),
    }


# ---- fuzz_simulator: programs -------------------------------------------------------------
SIM_BYTES, SIM_FRAME, SIM_ADVANCE, SIM_FAULTS, SIM_POWER, SIM_TAKE = range(6)
KNOWN = [1, 2, 3, 13, 20, 21, 23, 24, 30, 31, 32, 33, 35, 36, 37, 50, 122, 123, 124, 125, 126]


def sim_frame(command, args=b""):
    return bytes([SIM_FRAME, KNOWN.index(command), len(args)]) + args


def simulator_seeds():
    handshake = b"".join(sim_frame(c) + bytes([SIM_TAKE]) for c in (1, 3, 2, 20, 21, 23, 123))
    session = handshake + sim_frame(122, b"\x01") + sim_frame(35, b"\x00\x80" + le32(5000))
    session += bytes([SIM_ADVANCE, 100, SIM_TAKE]) + sim_frame(33, b"\x00\xc0")
    session += sim_frame(37, b"\x01\xc0" + le32(100000) + le32(-5000)) + bytes([SIM_ADVANCE, 255])
    session += sim_frame(30, b"\x01") + sim_frame(31, b"\x01\xc0") + bytes([SIM_TAKE])
    session += sim_frame(124, b"\x01\x03" + le32(7) + le32(9)) + sim_frame(13, b"\x01") + bytes([SIM_POWER, SIM_TAKE])
    faults = bytes([SIM_FAULTS, 0x20, 0, 5, 30, 0]) + handshake + bytes([SIM_ADVANCE, 10, SIM_TAKE])
    faults += bytes([SIM_FAULTS, 0x80, 0, 0, 0, 3]) + handshake
    return {
        "session": session,
        "faults": faults,
        "raw": bytes([SIM_BYTES, 12]) + host_frame(b"\x01") + b"\x00" + host_frame(b"\x7a\x01") + b"\xaa\x00\xaa",
    }


def main():
    for target, seeds in (("fuzz_channel", channel_seeds()), ("fuzz_protocol", protocol_seeds()),
                          ("fuzz_simulator", simulator_seeds())):
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, "seed-" + name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
