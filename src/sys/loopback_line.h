// A serial line inside this process: a device end, served by the simulator through
// VirtualSerialLine, and a client end, opened by SerialPort like any port, joined by two byte
// queues. Windows has no pseudo-terminals; there this is the simulator's wire, and the link
// opens it without knowing it is not a COM port.
//
// It behaves like a served serial line where a client can tell: one client at a time; a
// client read waits for bytes or its stop event; what the client writes is on the line at
// once, as on a pseudo-terminal, and stays there for the device also after the client closed
// the port (never cut in the middle of a frame), but the device takes at most kQueueSize
// bytes that it has not read (a driver's queue): a write into a full queue waits for the
// device to read, or gives up at its deadline; bytes the device writes while no client has
// the line open are lost, as on a port that nobody has open; when the device end closes, the
// device has vanished: the client's reads and writes fail at once and keep failing, and the
// name can no longer be opened.
//
// Threads: the device end has one reader and one writer, the client end one reader and one
// writer (any threads); attach and detach belong to the client's owner. Either end may let go
// first: the line lives while either holds it. The queues are allocated with the line; no
// read or write allocates.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sys/event.h"

namespace qv2::sys {

class LoopbackLine {
    struct Token {};

public:
    static constexpr size_t kQueueSize = 8192;
    // How long a device write waits for a client that does not read.
    static constexpr std::chrono::milliseconds kDeviceWriteGiveUp{1000};

    // A new line with a name of its own ("loopback:N"), which clients can open until
    // closeDevice(). nullptr when its events cannot be made.
    static std::shared_ptr<LoopbackLine> create();
    static bool isLoopbackName(const char* path);

    enum class AttachResult { Ok, NotFound, Busy };
    // Attaches the client end of the line called `name`, with its input emptied.
    static AttachResult attachClient(const char* name, std::shared_ptr<LoopbackLine>& line);
    // True while a client holds the line called `name`, also after its device vanished.
    static bool clientAttached(const char* name);

    explicit LoopbackLine(Token);
    LoopbackLine(const LoopbackLine&) = delete;
    LoopbackLine& operator=(const LoopbackLine&) = delete;

    const char* name() const { return name_; }

    enum class ReadResult { Data, Stopped, TimedOut, Gone };
    enum class WriteResult { Ok, TimedOut, Failed };

    // Device end. A negative time-out waits without limit. Gone once the device closed.
    ReadResult deviceRead(uint8_t* buffer, size_t max, size_t& count, Event& stop,
                          std::chrono::milliseconds timeout);
    // False when the device closed or a client held its input full for kDeviceWriteGiveUp.
    bool deviceWrite(const uint8_t* bytes, size_t count);
    void closeDevice();

    // Client end, after attachClient(). Reads end with Data, Stopped or Gone.
    ReadResult clientRead(uint8_t* buffer, size_t max, size_t& count, Event& stop);
    WriteResult clientWrite(const uint8_t* bytes, size_t count, std::chrono::milliseconds deadline,
                            size_t& written);
    void discardClientInput();
    void detachClient();

private:
    struct Queue {
        size_t push(const uint8_t* from, size_t max);  // returns how many fitted
        size_t pop(uint8_t* to, size_t max);
        uint8_t bytes[kQueueSize];
        size_t head = 0;
        size_t count = 0;
    };

    ReadResult read(Queue& queue, Event& queued, uint8_t* buffer, size_t max, size_t& count, Event& stop,
                    std::chrono::milliseconds timeout);

    std::mutex mutex_;
    std::condition_variable spaceFreed_;          // a queue gave room, or the ends changed
    Event toDeviceQueued_{Event::Reset::Manual};  // set while toDevice_ holds bytes or the device closed
    Event toClientQueued_{Event::Reset::Manual};  // set while toClient_ holds bytes or the device closed
    Queue toDevice_;
    Queue toClient_;
    bool clientAttached_ = false;
    bool deviceClosed_ = false;
    char name_[32] = {};
};

}  // namespace qv2::sys
