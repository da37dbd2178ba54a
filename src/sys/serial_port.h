// One serial port, opened by device path with the line settings the controller needs:
// the caller's baud rate, 8 data bits, no parity, one stop bit, raw (no byte translated,
// dropped or echoed; software flow control off), hardware flow control and modem lines left
// as the port had them, and exclusive so that a second program cannot open the same port.
//
// Paths: POSIX device paths (/dev/ttyUSB0); on Win32 a COM port by name (COM3, or \\.\COM12)
// or the name of an in-process loopback line (sys/virtual_serial_line.h).
//
// Threads: read() is called by the serial reader thread only; everything else by the
// link thread. close() must not run while read() may still be running.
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

class SerialPort {
public:
    // OwnTerminal: the path names the terminal this program runs in (its controlling
    // terminal): writing requests there would garble the operator's screen.
    enum class OpenResult {
        Ok,
        NotFound,
        Busy,
        AccessDenied,
        UnsupportedBaudRate,
        NotATerminal,
        OwnTerminal,
        Failed
    };
    enum class WriteResult { Ok, TimedOut, Failed };
    enum class ReadResult { Data, Stopped, Gone };  // Gone: the device went away or the port failed

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    OpenResult open(const char* path, uint32_t baudRate);
    bool isOpen() const;
    // The system's error number behind the last open that ended in Failed (errno, or
    // GetLastError on Win32), so the operator can be told more than "failed"; 0 otherwise.
    int openError() const { return openError_; }

    // Writes all bytes; gives up when `deadline` has passed. `written` says how many went
    // out, all of them on Ok, possibly some on TimedOut (the caller decides what becomes of
    // the rest: the port keeps nothing of it).
    WriteResult write(const uint8_t* bytes, size_t count, std::chrono::milliseconds deadline,
                      size_t& written);

    // Waits until bytes arrive or `stop` is signalled. On Data, `count` is at least 1.
    ReadResult read(uint8_t* buffer, size_t max, size_t& count, Event& stop);

    // Lets bytes already written leave the line, for at most `deadline`; what is still
    // queued then (output held back by flow control) is given up. False when something was.
    bool drainOutput(std::chrono::milliseconds deadline);
    // Throws away what was received and not yet read.
    void discardInput();
    void close();

private:
#if defined(_WIN32)
    void* handle_ = nullptr;    // the COM port's HANDLE, or none
    void* readDone_ = nullptr;  // events of the overlapped read and write
    void* writeDone_ = nullptr;
    void* claim_ = nullptr;                   // the named mutex that marks the port as ours
    bool readFailed_ = false;                 // a read ended in an error: Gone from then on
    std::shared_ptr<LoopbackLine> loopback_;  // or the in-process line it was opened on
#else
    int fd_ = -1;
#endif
    uint32_t baudRate_ = 9600;
    int openError_ = 0;
};

}  // namespace qv2::sys
