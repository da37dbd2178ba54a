/*
 * Exercises the controller side of a pseudo-terminal serial line. Each test opens it in SetUp and
 * reads through one helper that takes a manual-reset stop event, while a SerialPort opens the
 * line's device path as a remote client would.
 */
#include "sys/virtual_serial_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sys/serial_port.h"

namespace qv2::sys {
namespace {

using namespace std::chrono_literals;
using ReadResult = VirtualSerialLine::ReadResult;

class VirtualSerialLineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.open()); }

    ReadResult readPty(std::chrono::milliseconds timeout) {
        // Cleared before every read, so each check sees only that read's byte count.
        count = 0;
        return pty.read(buffer, sizeof buffer, count, stop, timeout);
    }

    VirtualSerialLine pty;
    // Manual reset: once set, it stays set after it wakes the read.
    Event stop{Event::Reset::Manual};
    uint8_t buffer[64] = {};
    size_t count = 0;
};

// The simulator keeps serving between connections: the controller side must neither hang
// up nor fail while no client has the port open.
TEST_F(VirtualSerialLineTest, LineStaysUpWhileNoClientHasThePortOpen) {
    EXPECT_EQ(readPty(20ms), ReadResult::TimedOut);

    SerialPort client;
    ASSERT_EQ(client.open(pty.devicePath(), 115200), SerialPort::OpenResult::Ok);
    const uint8_t frame[4] = {0xAA, 0x02, 0x7A, 0x01};
    size_t written = 0;
    ASSERT_EQ(client.write(frame, sizeof frame, 1000ms, written), SerialPort::WriteResult::Ok);
    client.close();

    // The frame was written before the client closed, so its four bytes still arrive after the
    // hang-up.
    ASSERT_EQ(readPty(2000ms), ReadResult::Data);
    EXPECT_EQ(count, sizeof frame);
    EXPECT_EQ(readPty(20ms), ReadResult::TimedOut);
    // The same device path takes a new client after the first one left.
    EXPECT_EQ(client.open(pty.devicePath(), 115200), SerialPort::OpenResult::Ok);
}

TEST_F(VirtualSerialLineTest, ReadEndsOnStopAndAfterClose) {
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.set();
    });
    const auto start = std::chrono::steady_clock::now();
    // The stopper thread sets the event after 20 ms, which must end a wait with no time-out well
    // within the 500 ms bound.
    EXPECT_EQ(readPty(kWaitForever), ReadResult::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    stopper.join();

    // Once closed, the line reports Gone even for an unbounded wait, and writes fail.
    pty.close();
    EXPECT_FALSE(pty.isOpen());
    EXPECT_EQ(readPty(kWaitForever), ReadResult::Gone);
    const uint8_t byte = 0x55;
    EXPECT_FALSE(pty.write(&byte, 1));
}

}  // namespace
}  // namespace qv2::sys
