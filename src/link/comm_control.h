// CommControl: the controller link.
//
// All work with the controller is done by one thread, the link thread, which this object
// owns. Requests reach it only as messages in the private command channel (see
// channel_messages.h), written by three producers; the channel queues each message whole
// (it waits until all of it fits), so messages of different producers never interleave:
//   - any front-end thread, through the iQV2Control operations (one command each);
//   - the HeartBeat thread, through onHeartBeat() (one tick every 250 ms);
//   - the serial reader thread while a port is open (received bytes, in chunks of <= 31).
// The link thread handles them strictly in arrival order: it alone writes the port and owns
// the protocol state, the frame parser and the device records, so none of them is locked.
// Results leave only through the iNotificationListener (the AppModel).
//
// Connection states: Closed (no port), Handshaking (port open, link not up), Connected.
// Commands other than connect/disconnect are refused with "Error: Not connected yet" until
// the handshake has completed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "link/channel_commands.h"
#include "link/channel_messages.h"
#include "link/controller_protocol.h"
#include "link/frames.h"
#include "link/protocol_trace.h"
#include "link/whole_frame_writer.h"
#include "model/interfaces.h"
#include "sys/command_channel.h"
#include "sys/event.h"
#include "sys/port_directory.h"
#include "sys/serial_port.h"

namespace qv2 {

class AppModel;

// Timing the link uses; the defaults are the controller's. Stress tests that open a port a
// thousand times shorten the pause after opening; tests of a line that takes nothing shorten
// the write deadline.
struct LinkTimings {
    std::chrono::milliseconds settleAfterOpen{500};  // before the first request
    std::chrono::milliseconds writeTimeout{1000};    // one host frame
};

class CommControl final : public ChannelCommands,
                          private DeviceFrameParser::Handler,
                          private iHostFrameWriter {
public:
    static constexpr std::chrono::milliseconds kDrainTimeout{500};
    static constexpr size_t kChannelReadSize = 20;
    static constexpr size_t kSerialReadSize = 128;

    // Starts the link thread. `ports` resolves the port numbers of connect().
    CommControl(iNotificationListener& listener, AppModel& model, sys::PortDirectory& ports,
                const LinkTimings& timings = {});
    // Ends the link thread and, if a port is still open, closes it (ending its reader). Sends
    // nothing to the controller.
    ~CommControl() override;
    CommControl(const CommControl&) = delete;
    CommControl& operator=(const CommControl&) = delete;

    // Heartbeat messages the link thread has taken out of the channel so far. Whatever was
    // posted before a tick has been handled once the tick is counted: tests and tools that
    // drive time by posting ticks use it to keep in step with the link.
    uint64_t ticksHandled() const { return ticksHandled_.load(std::memory_order_acquire); }

    // Any thread. nullptr switches the trace off.
    void setTraceSink(iProtocolTraceSink* sink) { trace_.setSink(sink); }

    // Writes one message into the channel, whole. Used by the operations
    // (ChannelCommands) and by the serial reader; tests post raw bytes with it.
    void postToChannel(const uint8_t* bytes, size_t count) override;

private:
    // Link thread.
    void runLink();
    void dispatchMessage(const uint8_t* message, size_t size);
    void reportLostFrame();
    // How long the channel may be waited on before the monitor's next reading is due.
    std::chrono::milliseconds monitorWait() const;
    void handleMessage(const uint8_t* message, size_t size);
    void connectFlow(uint8_t portNumber, uint32_t baudRate);
    void disconnectFlow();
    void applyLinkResult(LinkOutcome outcome);
    void beginHandshake();
    void onDeviceFrame(const uint8_t* frame, uint8_t payloadLength) override;
    void writePort(const uint8_t* frame, size_t length) override;

    // Serial transport (serial_transport.cpp).
    sys::SerialPort::OpenResult openPort(const sys::PortEntry& entry, uint32_t baudRate);
    void startReader();
    void closePort();
    void runReader(uint8_t generation);
    bool postSerialData(const uint8_t* bytes, size_t count);

    void showStatus(int32_t code);

    iNotificationListener& listener_;
    sys::PortDirectory& ports_;
    const LinkTimings timings_;

    sys::CommandChannel channel_;
    sys::Event linkStopEvent_{sys::Event::Reset::Manual};
    // Set with linkStopEvent_: seen between two reads too, so a channel that never runs dry
    // (a flooding device) cannot hold a shut-down off.
    std::atomic<bool> linkStopping_{false};
    sys::Event readerStopEvent_{sys::Event::Reset::Manual};
    // Set with readerStopEvent_: lets a reader blocked on a full channel give up its write.
    std::atomic<bool> readerStopping_{false};

    sys::SerialPort port_;
    std::thread readerThread_;
    // Each reader has a generation of its own and posts it first thing; received bytes count
    // only from that notice on, so bytes an earlier reader posted late are never a reply.
    uint8_t portGeneration_ = 0;
    bool readerStarted_ = false;  // the current reader's start notice has come
    WholeFrameWriter frameWriter_{port_};
    // Output was lost (a frame the line took nothing of within the deadline, a write that
    // failed, the device gone): "Error: Communication error" once the message in hand has
    // been handled, or when the port closes, so that it is the last word.
    bool frameLost_ = false;

    MessageAssembler assembler_;
    DeviceFrameParser parser_;
    ControllerProtocol protocol_;
    ProtocolTrace trace_;
    bool portOpen_ = false;
    bool linkUp_ = false;
    std::atomic<uint64_t> ticksHandled_{0};

    std::thread linkThread_;  // last: starts once every member above is built
};

}  // namespace qv2
