/*
 * Tests LoopbackLine, an in-process line with a device end and a client end, one ring in each
 * direction. The fixture creates a line and attaches one client in SetUp. Its helpers read from
 * one end until a count is reached or a read returns anything but Data, so a short result marks a
 * stopped, timed-out or lost line. The tests cover rings wrapping, one client at a time, what
 * survives a detach or a discard, how long blocked writes and reads last, and how closing the
 * device ends every wait on both ends.
 */
#include "sys/loopback_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace qv2::sys {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ReadResult = LoopbackLine::ReadResult;
using WriteResult = LoopbackLine::WriteResult;
using AttachResult = LoopbackLine::AttachResult;

std::vector<uint8_t> pattern(size_t count, uint8_t from = 0) {
    std::vector<uint8_t> bytes(count);
    // 13 and 256 share no factor, so the first 256 bytes all differ and a chunk out of place
    // changes the result.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(from + i * 13);
    return bytes;
}

class LoopbackLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = LoopbackLine::create();
        ASSERT_NE(device, nullptr);
        // Every test starts with this one client holding the name.
        ASSERT_EQ(LoopbackLine::attachClient(device->name(), client), AttachResult::Ok);
    }

    // Reads from the device end until `count` bytes or a read that brings none.
    std::vector<uint8_t> deviceReads(size_t count, std::chrono::milliseconds timeout = 2s) {
        std::vector<uint8_t> got;
        uint8_t buffer[700];
        while (got.size() < count) {
            size_t n = 0;
            // Each read waits at most `timeout`, 2 s by default; a read that times out ends the
            // loop.
            if (device->deviceRead(buffer, sizeof buffer, n, stop, timeout) != ReadResult::Data) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    std::vector<uint8_t> clientReads(size_t count) {
        std::vector<uint8_t> got;
        uint8_t buffer[128];
        while (got.size() < count) {
            size_t n = 0;
            // A client read has no timeout of its own: only bytes, stop or a lost device end it.
            if (client->clientRead(buffer, sizeof buffer, n, stop) != ReadResult::Data) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    std::shared_ptr<LoopbackLine> device;
    std::shared_ptr<LoopbackLine> client;
    Event stop{Event::Reset::Manual};
    // Set by clientWrite to the number of bytes it took.
    size_t written = 0;
};

// Bursts longer than a queue, so that both rings wrap around their ends several times while
// a reader takes bytes in chunks of another size.
TEST_F(LoopbackLineTest, BurstsPassUnchangedBothWays) {
    // 3 * kQueueSize + 77 bytes make each ring wrap at least three times and end on a part-filled
    // pass.
    const std::vector<uint8_t> burst = pattern(3 * LoopbackLine::kQueueSize + 77);
    std::vector<uint8_t> atClient;
    // The reader starts first, because a write longer than the queue cannot finish until someone
    // drains it.
    std::thread reader([&] { atClient = clientReads(burst.size()); });
    ASSERT_TRUE(device->deviceWrite(burst.data(), burst.size()));
    reader.join();
    EXPECT_EQ(atClient, burst);

    std::vector<uint8_t> atDevice;
    std::thread deviceReader([&] { atDevice = deviceReads(burst.size()); });
    // On Ok, written is the whole burst.
    EXPECT_EQ(client->clientWrite(burst.data(), burst.size(), 2s, written), WriteResult::Ok);
    EXPECT_EQ(written, burst.size());
    deviceReader.join();
    EXPECT_EQ(atDevice, burst);
}

TEST_F(LoopbackLineTest, OneClientAtATimeAndEachStartsWithEmptyInput) {
    std::shared_ptr<LoopbackLine> second;
    // While the first client is attached a second gets Busy, and its pointer is left null.
    EXPECT_EQ(LoopbackLine::attachClient(device->name(), second), AttachResult::Busy);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(LoopbackLine::attachClient("loopback:999999", second), AttachResult::NotFound);
    EXPECT_TRUE(LoopbackLine::clientAttached(device->name()));

    const std::vector<uint8_t> stale = pattern(10);
    ASSERT_TRUE(device->deviceWrite(stale.data(), stale.size()));  // queued, never read
    client->detachClient();
    EXPECT_FALSE(LoopbackLine::clientAttached(device->name()));
    ASSERT_TRUE(device->deviceWrite(stale.data(), stale.size()));  // nobody has the port open

    // The new client must see only 0x55: both stale writes, queued before it attached, are gone.
    ASSERT_EQ(LoopbackLine::attachClient(device->name(), second), AttachResult::Ok);
    const uint8_t fresh = 0x55;
    ASSERT_TRUE(device->deviceWrite(&fresh, 1));
    uint8_t buffer[64];
    size_t n = 0;
    ASSERT_EQ(second->clientRead(buffer, sizeof buffer, n, stop), ReadResult::Data);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + n), std::vector<uint8_t>{fresh});
}

// What a client wrote stays on the line when it closes the port: the device still reads it.
TEST_F(LoopbackLineTest, BytesWrittenBeforeTheClientLeftStillReachTheDevice) {
    const std::vector<uint8_t> frame = {0xAA, 0x02, 0x7A, 0x01};
    ASSERT_EQ(client->clientWrite(frame.data(), frame.size(), 1s, written), WriteResult::Ok);
    // The client detaches and lets go of the line before the device has read anything.
    client->detachClient();
    client.reset();
    EXPECT_EQ(deviceReads(frame.size()), frame);
}

TEST_F(LoopbackLineTest, ClientReadWaitsForBytesOrStopAndStopWins) {
    uint8_t buffer[16];
    size_t n = 0;
    const uint8_t byte = 0x13;
    ASSERT_TRUE(device->deviceWrite(&byte, 1));
    stop.set();
    // A set stop wins even with a byte waiting, and that byte is not taken: the next read gets it.
    EXPECT_EQ(client->clientRead(buffer, sizeof buffer, n, stop), ReadResult::Stopped);
    stop.reset();
    EXPECT_EQ(clientReads(1), std::vector<uint8_t>{byte});

    struct Wake {
        const char* name;
        bool byStop;
    };
    // Each wake source must end the read within 100 ms of the waker acting, far sooner than any
    // polling in slices would.
    for (const Wake wake : {Wake{"bytes", false}, Wake{"stop", true}}) {
        SCOPED_TRACE(wake.name);
        stop.reset();
        Clock::time_point wokenAt{};
        std::thread waker([&] {
            std::this_thread::sleep_for(30ms);
            wokenAt = Clock::now();
            if (wake.byStop) {
                stop.set();
            } else {
                device->deviceWrite(&byte, 1);
            }
        });
        const ReadResult result = client->clientRead(buffer, sizeof buffer, n, stop);
        const auto returnedAt = Clock::now();
        waker.join();
        EXPECT_EQ(result, wake.byStop ? ReadResult::Stopped : ReadResult::Data);
        EXPECT_LT(returnedAt - wokenAt, 100ms);
    }
}

// The device does not read: a write fills the queue, gives up at its deadline and says how
// many bytes went; once the device reads, the rest can follow.
TEST_F(LoopbackLineTest, ClientWriteIntoAFullQueueGivesUpAtTheDeadline) {
    const std::vector<uint8_t> bytes = pattern(LoopbackLine::kQueueSize + 500);
    const auto start = Clock::now();
    // The device never reads, so the write fills the queue and times out; with kQueueSize + 500
    // bytes, kQueueSize go and 500 are left.
    EXPECT_EQ(client->clientWrite(bytes.data(), bytes.size(), 100ms, written), WriteResult::TimedOut);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 100ms);
    EXPECT_LT(elapsed, 1s);
    EXPECT_EQ(written, LoopbackLine::kQueueSize);

    const size_t sent = written;
    std::vector<uint8_t> atDevice;
    std::thread deviceReader([&] { atDevice = deviceReads(bytes.size()); });
    // The second write goes on from offset `sent`, and the device reader collects both parts as
    // one stream.
    EXPECT_EQ(client->clientWrite(bytes.data() + sent, bytes.size() - sent, 2s, written), WriteResult::Ok);
    deviceReader.join();
    EXPECT_EQ(atDevice, bytes);
}

TEST_F(LoopbackLineTest, DeviceWriteToAClientThatDoesNotReadGivesUp) {
    const std::vector<uint8_t> bytes = pattern(LoopbackLine::kQueueSize + 1);
    const auto start = Clock::now();
    // One byte more than the queue holds, to a client that does not read: the write waits
    // kDeviceWriteGiveUp and returns false.
    EXPECT_FALSE(device->deviceWrite(bytes.data(), bytes.size()));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, LoopbackLine::kDeviceWriteGiveUp);
    EXPECT_LT(elapsed, LoopbackLine::kDeviceWriteGiveUp + 1s);

    // A client that closes the port ends the wait at once.
    std::thread leaver([&] {
        std::this_thread::sleep_for(30ms);
        client->detachClient();
    });
    const auto again = Clock::now();
    // Once the client has detached, the device write returns true, as it does when nobody has the
    // port open.
    EXPECT_TRUE(device->deviceWrite(bytes.data(), bytes.size()));
    EXPECT_LT(Clock::now() - again, 500ms);
    leaver.join();
}

TEST_F(LoopbackLineTest, DeviceReadTimesOutAndDiscardedInputIsGone) {
    uint8_t buffer[16];
    size_t n = 0;
    const auto start = Clock::now();
    // With nothing queued, a zero timeout returns TimedOut at once.
    EXPECT_EQ(device->deviceRead(buffer, sizeof buffer, n, stop, 0ms), ReadResult::TimedOut);
    EXPECT_EQ(device->deviceRead(buffer, sizeof buffer, n, stop, 40ms), ReadResult::TimedOut);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 40ms);
    EXPECT_LT(elapsed, 500ms);

    const std::vector<uint8_t> old = pattern(5);
    ASSERT_TRUE(device->deviceWrite(old.data(), old.size()));
    // The five queued bytes are dropped, so the next read gets only the fresh byte.
    client->discardClientInput();
    const uint8_t fresh = 0x7E;
    ASSERT_TRUE(device->deviceWrite(&fresh, 1));
    EXPECT_EQ(clientReads(1), std::vector<uint8_t>{fresh});
}

// The device vanishing ends a waiting client read at once; from then on the client fails at
// once, every time, and the name cannot be opened again.
TEST_F(LoopbackLineTest, ClosedDeviceIsGoneForTheClientAndStaysGone) {
    uint8_t buffer[16];
    size_t n = 0;
    ReadResult waiting = ReadResult::Data;
    Clock::time_point returnedAt{};
    std::thread reader([&] {
        // Nothing is queued and stop stays clear, so only the device closing can end this read.
        waiting = client->clientRead(buffer, sizeof buffer, n, stop);
        returnedAt = Clock::now();
    });
    std::this_thread::sleep_for(30ms);
    const std::string name = device->name();
    const auto closedAt = Clock::now();
    device->closeDevice();
    device.reset();  // the device end lets go first; the client still holds the line
    reader.join();
    EXPECT_EQ(waiting, ReadResult::Gone);
    EXPECT_LT(returnedAt - closedAt, 100ms);

    const auto start = Clock::now();
    // Three tries in a row, each failing at once: all three together stay under 100 ms.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client->clientRead(buffer, sizeof buffer, n, stop), ReadResult::Gone);
        const uint8_t frame[4] = {0xAA, 0x02, 0x7A, 0x01};
        EXPECT_EQ(client->clientWrite(frame, sizeof frame, 1s, written), WriteResult::Failed);
    }
    EXPECT_LT(Clock::now() - start, 100ms);

    std::shared_ptr<LoopbackLine> again;
    // The name cannot be opened again, yet the old client still counts as attached until it
    // detaches itself.
    EXPECT_EQ(LoopbackLine::attachClient(name.c_str(), again), AttachResult::NotFound);
    EXPECT_TRUE(LoopbackLine::clientAttached(name.c_str()));
    client->detachClient();
    client.reset();
    EXPECT_FALSE(LoopbackLine::clientAttached(name.c_str()));
}

// A client blocked on a full queue, and a device blocked on one, both end when the device
// closes.
TEST_F(LoopbackLineTest, CloseEndsBlockedWritersOnBothEnds) {
    // Twice the queue size, so both the client and the device writer block on full queues.
    const std::vector<uint8_t> bytes = pattern(LoopbackLine::kQueueSize * 2);
    WriteResult clientResult = WriteResult::Ok;
    bool deviceResult = true;
    std::thread clientWriter([&] {
        size_t sent = 0;
        // A 5 s deadline, well beyond the 500 ms bound below, so only the close can end this write
        // in time.
        clientResult = client->clientWrite(bytes.data(), bytes.size(), 5s, sent);
    });
    std::thread deviceWriter([&] { deviceResult = device->deviceWrite(bytes.data(), bytes.size()); });
    // Gives both writers time to block before the close.
    std::this_thread::sleep_for(50ms);
    const auto start = Clock::now();
    device->closeDevice();
    clientWriter.join();
    deviceWriter.join();
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_EQ(clientResult, WriteResult::Failed);
    EXPECT_FALSE(deviceResult);
    uint8_t buffer[8];
    size_t n = 0;
    // After the close, even a read with no time limit returns Gone.
    EXPECT_EQ(device->deviceRead(buffer, sizeof buffer, n, stop, kWaitForever), ReadResult::Gone);
}

TEST(LoopbackLineNames, EachLineHasItsOwnName) {
    std::shared_ptr<LoopbackLine> first = LoopbackLine::create();
    const std::shared_ptr<LoopbackLine> second = LoopbackLine::create();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(LoopbackLine::isLoopbackName(first->name()));
    EXPECT_STRNE(first->name(), second->name());
    EXPECT_FALSE(LoopbackLine::isLoopbackName("COM3"));
    // A null name is not a loopback name.
    EXPECT_FALSE(LoopbackLine::isLoopbackName(nullptr));

    const std::string name = first->name();
    std::shared_ptr<LoopbackLine> client;
    ASSERT_EQ(LoopbackLine::attachClient(name.c_str(), client), AttachResult::Ok);
    client->detachClient();
    // With the client released as well, resetting `first` leaves no holder of this line.
    client.reset();
    // A line nobody holds any more cannot be opened.
    first.reset();
    EXPECT_EQ(LoopbackLine::attachClient(name.c_str(), client), AttachResult::NotFound);
}

}  // namespace
}  // namespace qv2::sys
