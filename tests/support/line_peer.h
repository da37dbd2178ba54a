// The controller end of a pseudo-terminal, driven by hand in link tests: read what the link
// wrote, write what a controller would answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "sys/event.h"
#include "sys/virtual_serial_line.h"

namespace qv2::testing {

class LinePeer {
public:
    LinePeer();
    const char* devicePath() const { return pty_.devicePath(); }
    // Reads until `count` bytes have arrived or the time-out passed; returns what arrived.
    std::vector<uint8_t> read(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when nothing arrives within `quiet`.
    bool silentFor(std::chrono::milliseconds quiet);
    void write(const std::vector<uint8_t>& bytes);
    void vanish() { pty_.close(); }

private:
    sys::VirtualSerialLine pty_;
    sys::Event never_{sys::Event::Reset::Manual};
};

}  // namespace qv2::testing
