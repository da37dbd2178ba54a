// Serial ports by number. The link's connect message carries an 8-bit port number, as the
// controller protocol of the window has always done; on this platform ports are device
// paths, so the front ends register a path and get a number for it.
//
// A number, once given, names the same path for the life of the directory and is never
// given to another path; 0 is never given. When the 255 numbers are used up, or the path is
// too long, register() returns 0, and the link reports that it cannot open port 0.
// Thread-safe: front ends register on their thread, the link resolves on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qv2::sys {

enum class PortKind : uint8_t { Device, Simulator };

struct PortEntry {
    static constexpr size_t kMaxPath = 256;
    char path[kMaxPath] = {};
    PortKind kind = PortKind::Device;
};

class PortDirectory {
public:
    static constexpr int32_t kMaxNumber = 255;

    // Returns the number of `path` (the existing one if it is registered), or 0.
    int32_t registerPort(const char* path, PortKind kind = PortKind::Device);
    // Copies the entry of `number` into `entry`; false for 0 or an unknown number.
    bool resolve(int32_t number, PortEntry& entry) const;

private:
    mutable std::mutex mutex_;
    PortEntry entries_[kMaxNumber + 1];
    int32_t used_ = 0;
};

// A serial device present on this machine, with what the system knows about it.
struct SerialPortInfo {
    // The name to open: on Linux the stable /dev/serial/by-id/... link of an adapter when
    // there is one (it survives re-plugging into another socket), else the device node.
    char path[PortEntry::kMaxPath] = {};
    char description[128] = {};  // e.g. "FTDI FT232R USB UART"; empty when nothing is known
    char deviceNode[64] = {};    // e.g. "/dev/ttyUSB0" when `path` is a link to it, else empty
    bool usb = false;            // a USB adapter (the controller's usual cable), not a built-in port
};

// Lists the serial devices present now: USB adapters first, each group sorted by path
// (port_order.h). Returns how many were written.
size_t listSerialPorts(SerialPortInfo* out, size_t max);

}  // namespace qv2::sys
