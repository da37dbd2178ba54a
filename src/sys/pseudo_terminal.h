// A pseudo-terminal pair: the far end of a serial line inside this machine. The simulator
// serves a controller on the controller side; the link opens slavePath() like any serial
// device. Tests use it as the wire.
//
// The controller side keeps the terminal side open as well, so that the line does not hang
// up while the link has the port closed between connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sys/event.h"

namespace qv2::sys {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool open();
    bool isOpen() const { return controllerFd_ >= 0; }
    const char* slavePath() const { return slavePath_; }  // the path a serial client opens

    enum class ReadResult { Data, Stopped, TimedOut, Gone };
    // Reads what the serial client wrote. A negative time-out waits without limit.
    ReadResult read(uint8_t* buffer, size_t max, size_t& count, Event& stop,
                    std::chrono::milliseconds timeout);
    // Writes towards the serial client; false when the line is gone.
    bool write(const uint8_t* bytes, size_t count);

    // Makes the device vanish, as a pulled USB adapter does: the client's reads and writes fail.
    // Must not run while read() or write() may still be running on another thread.
    void close();

private:
    int controllerFd_ = -1;
    int keepAliveFd_ = -1;
    char slavePath_[64] = {};
};

}  // namespace qv2::sys
