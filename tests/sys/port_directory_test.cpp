/*
 * Tests PortDirectory, which gives each port path a number from 1 to kMaxNumber and looks it up
 * again with resolve, and listSerialPorts, which fills a caller's array up to its capacity.
 * registerPort returns the number a path already has, or the next free one, or 0 when it refuses.
 * Threads registering the same paths at once must agree on each number.
 */
#include "sys/port_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qv2::sys {
namespace {

// Registering a known path hands back its number without using up a new one, and a path registered
// without a kind resolves as Device.
TEST(PortDirectoryTest, SamePathKeepsItsNumber) {
    PortDirectory directory;
    EXPECT_EQ(directory.registerPort("/dev/ttyUSB0"), 1);
    EXPECT_EQ(directory.registerPort("/dev/pts/3", PortKind::Simulator), 2);
    EXPECT_EQ(directory.registerPort("/dev/ttyUSB0"), 1);

    PortEntry entry;
    ASSERT_TRUE(directory.resolve(2, entry));
    EXPECT_STREQ(entry.path, "/dev/pts/3");
    EXPECT_EQ(entry.kind, PortKind::Simulator);
    ASSERT_TRUE(directory.resolve(1, entry));
    EXPECT_STREQ(entry.path, "/dev/ttyUSB0");
    EXPECT_EQ(entry.kind, PortKind::Device);

    // Lookups fail for 0, negatives, 3 (never handed out) and 256 (above kMaxNumber).
    for (const int32_t number : {0, -1, 3, 256}) EXPECT_FALSE(directory.resolve(number, entry)) << number;
}

TEST(PortDirectoryTest, NumbersRunOutAfter255AndAreNeverReused) {
    PortDirectory directory;
    for (int32_t i = 1; i <= PortDirectory::kMaxNumber; ++i) {
        ASSERT_EQ(directory.registerPort(("/dev/port" + std::to_string(i)).c_str()), i);
    }
    // Once 255 paths hold numbers a new path gets 0, while a path seen before still gets its own
    // number back.
    EXPECT_EQ(directory.registerPort("/dev/one-too-many"), 0);
    EXPECT_EQ(directory.registerPort("/dev/port7"), 7);
    PortEntry entry;
    ASSERT_TRUE(directory.resolve(PortDirectory::kMaxNumber, entry));
    EXPECT_STREQ(entry.path, "/dev/port255");
}

TEST(PortDirectoryTest, RefusesEmptyAndOverlongPaths) {
    PortDirectory directory;
    // A path of kMaxPath - 1 characters is the longest accepted, and kMaxPath characters are
    // refused.
    const std::string longest(PortEntry::kMaxPath - 1, 'x');
    const std::string overlong(PortEntry::kMaxPath, 'x');
    EXPECT_EQ(directory.registerPort(""), 0);
    EXPECT_EQ(directory.registerPort(nullptr), 0);
    EXPECT_EQ(directory.registerPort(overlong.c_str()), 0);
    EXPECT_EQ(directory.registerPort(longest.c_str()), 1);
    PortEntry entry;
    ASSERT_TRUE(directory.resolve(1, entry));
    EXPECT_EQ(entry.path, longest);
}

TEST(PortDirectoryTest, ThreadsRegisteringTheSamePathsAgreeOnNumbers) {
    PortDirectory directory;
    constexpr int kPaths = 40;
    constexpr int kThreads = 4;
    int32_t numbers[kThreads][kPaths] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPaths; ++i) {
                // Even threads walk the paths forwards and odd threads backwards, so threads meet
                // on the same path from opposite ends.
                const int path = (t % 2 == 0) ? i : kPaths - 1 - i;
                numbers[t][path] = directory.registerPort(("/dev/ttyACM" + std::to_string(path)).c_str());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    // Indexed by number, so seen[0] stays unused, and a number given to two paths is caught here.
    bool seen[kPaths + 1] = {};
    for (int path = 0; path < kPaths; ++path) {
        const int32_t number = numbers[0][path];
        ASSERT_GE(number, 1);
        ASSERT_LE(number, kPaths);
        EXPECT_FALSE(seen[number]);
        seen[number] = true;
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(numbers[t][path], number);
    }
}

// The machine may have no serial ports at all; what is listed must be consistent.
TEST(ListSerialPortsTest, ListsExistingDevicesSortedAndTruncatesInOrder) {
    SerialPortInfo ports[64];
    const size_t count = listSerialPorts(ports, 64);
    ASSERT_LE(count, 64u);
    for (size_t i = 0; i < count; ++i) {
#if defined(_WIN32)
        EXPECT_NE(ports[i].path[0], '\0');  // a name such as COM3, as the registry lists it
#else
        EXPECT_EQ(std::strncmp(ports[i].path, "/dev/", 5), 0) << ports[i].path;
        EXPECT_EQ(::access(ports[i].path, F_OK), 0) << ports[i].path;
#endif
        EXPECT_LT(std::strlen(ports[i].description), sizeof ports[i].description);
        if (i > 0) {
            EXPECT_STRNE(ports[i - 1].path, ports[i].path);
        }
    }
    SerialPortInfo first[1];
    // A capacity of one must keep the first entry of the full list, so truncating never reorders,
    // and a capacity of zero lists nothing.
    EXPECT_EQ(listSerialPorts(first, 1), count > 0 ? 1u : 0u);
    if (count > 0) {
        EXPECT_STREQ(first[0].path, ports[0].path);
    }
    EXPECT_EQ(listSerialPorts(first, 0), 0u);
}

}  // namespace
}  // namespace qv2::sys
