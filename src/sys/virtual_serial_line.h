// A serial line inside this machine: the simulator serves a controller on its controller
// side, and the link opens devicePath() like any serial device (sys::SerialPort). Tests use
// it as the wire.
//
// POSIX: a pseudo-terminal pair; devicePath() is the terminal side (/dev/pts/N), which any
// serial program can open. The controller side keeps the terminal side open as well, so that
// the line does not hang up while the client has the port closed between connections.
// Win32 has no pseudo-terminals: the line is an in-process loopback, and devicePath() is a
// name that only this process's SerialPort can open.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sys/event.h"

#if defined(_WIN32)
#include <memory>

#include "sys/loopback_line.h"
#endif

namespace qv2::sys {

class VirtualSerialLine {
public:
    // Whether other programs can open devicePath(): a simulator program serves them only then.
#if defined(_WIN32)
    static constexpr bool kOpenToOtherPrograms = false;
#else
    static constexpr bool kOpenToOtherPrograms = true;
#endif

    VirtualSerialLine() = default;
    ~VirtualSerialLine();
    VirtualSerialLine(const VirtualSerialLine&) = delete;
    VirtualSerialLine& operator=(const VirtualSerialLine&) = delete;

    bool open();
    bool isOpen() const;
    const char* devicePath() const {
        return devicePath_;
    }  // the path a serial client opens

    enum class ReadResult { Data, Stopped, TimedOut, Gone };
    // Reads what the serial client wrote. A negative time-out waits without limit.
    ReadResult read(uint8_t* buffer, size_t max, size_t& count, Event& stop,
                    std::chrono::milliseconds timeout);
    // Writes towards the serial client; false when the line is gone.
    bool write(const uint8_t* bytes, size_t count);
    // The baud rate the serial client set on the line (a pseudo-terminal's settings are
    // shared by both sides); 0 where the line cannot tell. Same thread as read().
    uint32_t clientBaudRate() const;

    // Makes the device vanish, as a pulled USB adapter does: the client's reads and writes fail.
    // Must not run while read() or write() may still be running on another thread.
    void close();

private:
#if defined(_WIN32)
    std::shared_ptr<LoopbackLine> line_;
#else
    int controllerFd_ = -1;
    int keepAliveFd_ = -1;
#endif
    char devicePath_[64] = {};
};

}  // namespace qv2::sys
