#include "sys/command_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qv2::sys {
namespace {

using namespace std::chrono_literals;
using ReadResult = CommandChannel::ReadResult;

class CommandChannelTest : public ::testing::Test {
protected:
    // Reads until `count` bytes have come; the channel must already hold or be about to get them.
    std::vector<uint8_t> readBytes(size_t count, size_t chunk = 20) {
        std::vector<uint8_t> got;
        uint8_t buffer[CommandChannel::kCapacity];
        while (got.size() < count) {
            size_t n = 0;
            if (channel.read(buffer, std::min(chunk, count - got.size()), n, stop) != ReadResult::Data) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Waits (briefly) until a blocked writer has filled the channel.
    bool waitUntilQueued(size_t count) {
        for (int i = 0; i < 1000 && channel.queued() != count; ++i) std::this_thread::sleep_for(1ms);
        return channel.queued() == count;
    }

    static std::vector<uint8_t> sequence(size_t count, uint8_t from = 0) {
        std::vector<uint8_t> bytes(count);
        for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(from + i * 7);
        return bytes;
    }

    CommandChannel channel;
    Event stop{Event::Reset::Manual};
};

TEST_F(CommandChannelTest, KeepsOrderAcrossTheEndOfTheRing) {
    for (uint8_t round = 0; round < 4; ++round) {
        const std::vector<uint8_t> bytes = sequence(700, round);
        ASSERT_TRUE(channel.write(bytes.data(), bytes.size()));
        EXPECT_EQ(channel.queued(), 700u);
        EXPECT_EQ(readBytes(700, 97), bytes);
        EXPECT_EQ(channel.queued(), 0u);
    }
}

TEST_F(CommandChannelTest, WriteBlocksWhileFullAndFinishesAsTheReaderReads) {
    const std::vector<uint8_t> bytes = sequence(CommandChannel::kCapacity + 300);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        EXPECT_TRUE(channel.write(bytes.data(), bytes.size()));
        written = true;
    });
    ASSERT_TRUE(waitUntilQueued(CommandChannel::kCapacity));
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(written.load());

    EXPECT_EQ(readBytes(bytes.size(), 100), bytes);
    writer.join();
    EXPECT_TRUE(written.load());
}

// A writer that gives up, by close or by its cancel flag, must leave none of its message in
// the channel: the reader would take the rest of the stream as that message's payload.
TEST_F(CommandChannelTest, BlockedWriterGivesUpWithoutLeavingPartOfItsMessage) {
    const std::vector<uint8_t> nearlyFull = sequence(CommandChannel::kCapacity - 4);
    ASSERT_TRUE(channel.write(nearlyFull.data(), nearlyFull.size()));
    const uint8_t message[8] = {0xE7, 1, 2, 3, 4, 5, 6, 7};

    std::atomic<bool> cancel{false};
    std::thread cancelled([&] { EXPECT_FALSE(channel.write(message, sizeof message, &cancel)); });
    std::this_thread::sleep_for(10ms);
    cancel = true;
    channel.wakeWriters();
    cancelled.join();
    EXPECT_EQ(channel.queued(), nearlyFull.size());

    std::thread closed([&] { EXPECT_FALSE(channel.write(message, sizeof message)); });
    std::this_thread::sleep_for(10ms);
    channel.close();
    closed.join();
    EXPECT_FALSE(channel.write(message, 1));
    EXPECT_EQ(readBytes(nearlyFull.size(), CommandChannel::kCapacity), nearlyFull);
}

TEST_F(CommandChannelTest, ReadEndsAtOnceOnStop) {
    uint8_t buffer[20];
    size_t count = 99;
    stop.set();
    EXPECT_EQ(channel.read(buffer, sizeof buffer, count, stop), ReadResult::Stopped);
    EXPECT_EQ(count, 0u);

    stop.reset();
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.set();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.read(buffer, sizeof buffer, count, stop), ReadResult::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    stopper.join();
}

TEST_F(CommandChannelTest, WaitingReaderWakesOnData) {
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        const uint8_t message[2] = {0xA0, 0x80};
        channel.write(message, sizeof message);
    });
    EXPECT_EQ(readBytes(2), (std::vector<uint8_t>{0xA0, 0x80}));
    writer.join();
}

// Producers write whole messages under one shared lock, as the link's producers do; the
// reader must see every message intact and each producer's messages in order, although
// the channel fills up and writes block part-way.
TEST_F(CommandChannelTest, MessagesOfManyWritersArriveWhole) {
    constexpr int kWriters = 4;
    constexpr int kMessagesEach = 400;
    std::mutex channelLock;
    std::vector<std::thread> writers;
    for (int id = 0; id < kWriters; ++id) {
        writers.emplace_back([&, id] {
            for (int seq = 0; seq < kMessagesEach; ++seq) {
                // header: bit 7, writer id, payload length; payload: seq low, seq high, filler
                const uint8_t length = static_cast<uint8_t>(2 + seq % 10);
                uint8_t message[16] = {static_cast<uint8_t>(0x80 | id << 4 | length),
                                       static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8)};
                for (uint8_t i = 2; i < length; ++i) message[1 + i] = static_cast<uint8_t>(0x40 | id);
                std::lock_guard lock(channelLock);
                ASSERT_TRUE(channel.write(message, 1u + length));
            }
        });
    }

    int nextSeq[kWriters] = {};
    int received = 0;
    std::vector<uint8_t> pending;
    const auto readAll = [&] {
        uint8_t buffer[20];
        while (received < kWriters * kMessagesEach) {
            size_t n = 0;
            ASSERT_EQ(channel.read(buffer, sizeof buffer, n, stop), ReadResult::Data);
            pending.insert(pending.end(), buffer, buffer + n);
            while (!pending.empty() && pending.size() >= 1u + (pending[0] & 0x0F)) {
                const uint8_t header = pending[0];
                const size_t length = header & 0x0F;
                ASSERT_TRUE(header & 0x80);
                const int id = (header >> 4) & 0x07;
                ASSERT_LT(id, kWriters);
                const int seq = pending[1] | pending[2] << 8;
                ASSERT_EQ(seq, nextSeq[id]);
                ASSERT_EQ(length, 2u + seq % 10);
                for (size_t i = 3; i <= length; ++i) ASSERT_EQ(pending[i], 0x40 | id);
                ++nextSeq[id];
                ++received;
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(1 + length));
            }
        }
    };
    readAll();
    channel.close();  // lets the writers end even when the reader gave up early
    for (std::thread& writer : writers) writer.join();
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(channel.queued(), 0u);
}

}  // namespace
}  // namespace qv2::sys
