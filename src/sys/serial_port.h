// One serial port, opened by device path with the line settings the controller needs:
// the caller's baud rate, 8 data bits, no parity, one stop bit, raw (no byte translated or
// echoed), flow control and modem lines left as the port had them, and exclusive so that
// a second program cannot open the same port.
//
// Threads: read() is called by the serial reader thread only; everything else by the
// link thread. close() must not run while read() may still be running.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sys/event.h"

namespace qv2::sys {

class SerialPort {
public:
    enum class OpenResult { Ok, NotFound, Busy, AccessDenied, UnsupportedBaudRate, NotATerminal, Failed };
    enum class WriteResult { Ok, TimedOut, Failed };
    enum class ReadResult { Data, Stopped, Gone };  // Gone: the device went away or the port failed

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    OpenResult open(const char* path, uint32_t baudRate);
    bool isOpen() const { return fd_ >= 0; }

    // Writes all bytes; gives up when `deadline` has passed.
    WriteResult write(const uint8_t* bytes, size_t count, std::chrono::milliseconds deadline);

    // Waits until bytes arrive or `stop` is signalled. On Data, `count` is at least 1.
    ReadResult read(uint8_t* buffer, size_t max, size_t& count, Event& stop);

    // Lets bytes already written leave the line, for at most `deadline`; what is still
    // queued then (output held back by flow control) is given up.
    void drainOutput(std::chrono::milliseconds deadline);
    // Throws away what was received and not yet read.
    void discardInput();
    void close();

private:
    int fd_ = -1;
    uint32_t baudRate_ = 9600;
};

}  // namespace qv2::sys
