// The Win32 serial port on real COM ports of Wine, whose far ends are pseudo-terminals served
// by the Linux qv4-simulator. scripts/test-windows.sh starts the simulators, maps the ports and
// names them here:
//   QV2_TEST_COM_PORT            a simulator that answers (a port numbered above 9)
//   QV2_TEST_VANISHING_COM_PORT  a simulator started with --vanish-after 2
// Without them the test fails: it is never skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/comm_control.h"
#include "link/heart_beat.h"
#include "model/app_model.h"
#include "support/counting_listener.h"
#include "support/fixed_utc_clock.h"
#include "support/process_stats.h"
#include "support/wait.h"
#include "sys/port_directory.h"
#include "sys/serial_port.h"

namespace qv2::sys {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using OpenResult = SerialPort::OpenResult;
using ReadResult = SerialPort::ReadResult;

const std::vector<uint8_t> kIdentificationRequest = {0xAA, 0x01, 0x01};
constexpr std::chrono::milliseconds kReplyTimeout{3000};
// CPU time an idle second may cost: a reader that spins costs the whole second.
constexpr uint64_t kIdleCpuBudgetMicroseconds = 100000;

std::string portFrom(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? value : "";
}

// Reads until `count` bytes, Gone, or the time-out; a watchdog stops the read at the time-out.
std::vector<uint8_t> readBytes(SerialPort& port, size_t count,
                               std::chrono::milliseconds timeout = kReplyTimeout) {
    Event giveUp(Event::Reset::Manual);
    Event finished(Event::Reset::Manual);
    std::thread watchdog([&] {
        if (finished.wait(timeout) == Event::WaitResult::TimedOut) giveUp.set();
    });
    std::vector<uint8_t> got;
    uint8_t buffer[128];
    while (got.size() < count) {
        size_t n = 0;
        if (port.read(buffer, sizeof buffer, n, giveUp) != ReadResult::Data) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    finished.set();
    watchdog.join();
    return got;
}

bool writeAll(SerialPort& port, const std::vector<uint8_t>& bytes) {
    size_t written = 0;
    return port.write(bytes.data(), bytes.size(), 1000ms, written) == SerialPort::WriteResult::Ok &&
           written == bytes.size();
}

class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        name = portFrom("QV2_TEST_COM_PORT");
        ASSERT_FALSE(name.empty()) << "QV2_TEST_COM_PORT names no port: run scripts/test-windows.sh";
    }
    std::string name;
    SerialPort port;
    Event stop{Event::Reset::Manual};
};

// The controller's reply to [1]: 55 05, then five bytes of which the first is 1.
TEST_F(ComPortTest, IdentificationRequestGetsTheControllerReplyUnderEverySpelling) {
    const std::string spellings[] = {name, "\\\\.\\" + name, std::string(name).replace(0, 3, "com")};
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        ASSERT_EQ(port.open(spelling.c_str(), 115200), OpenResult::Ok);
        ASSERT_TRUE(writeAll(port, kIdentificationRequest));
        const std::vector<uint8_t> reply = readBytes(port, 7);
        ASSERT_EQ(reply.size(), 7u);
        EXPECT_EQ(reply[0], 0x55);
        EXPECT_EQ(reply[1], 0x05);
        EXPECT_EQ(reply[2], 0x01);
        port.close();
    }
}

TEST_F(ComPortTest, PortIsExclusiveAndMissingPortsAreNotFound) {
    ASSERT_EQ(port.open(name.c_str(), 115200), OpenResult::Ok);
    SerialPort second;
    EXPECT_EQ(second.open(name.c_str(), 115200), OpenResult::Busy);
    EXPECT_EQ(second.open(("\\\\.\\" + name).c_str(), 115200), OpenResult::Busy);
    EXPECT_FALSE(second.isOpen());
    port.close();
    EXPECT_EQ(second.open(name.c_str(), 115200), OpenResult::Ok);

    for (const char* missing : {"COM250", "\\\\.\\COM251"}) {
        SerialPort absent;
        EXPECT_EQ(absent.open(missing, 115200), OpenResult::NotFound) << missing;
        EXPECT_FALSE(absent.isOpen());
    }
}

// Each open makes the port handle, two events and the claim; each close gives all of them back.
TEST_F(ComPortTest, OpenAndCloseLeaveNoHandleBehind) {
    const auto session = [&] {
        ASSERT_EQ(port.open(name.c_str(), 115200), OpenResult::Ok);
        ASSERT_TRUE(writeAll(port, kIdentificationRequest));
        ASSERT_EQ(readBytes(port, 7).size(), 7u);
        port.close();
    };
    session();  // the first also makes what the runtime keeps for good
    const size_t handles = testing::handleCount();
    // Wine now and then makes a handle of its own for good on the way (one or two, once):
    // a leak of one handle per session shows as twenty.
    constexpr size_t kRuntimeSlack = 2;
    for (int i = 0; i < 20; ++i) session();
    EXPECT_LE(testing::handleCount(), handles + kRuntimeSlack);
    SerialPort absent;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(absent.open("COM250", 115200), OpenResult::NotFound);
    EXPECT_LE(testing::handleCount(), handles + kRuntimeSlack);
}

// Another program left the port at 7E2 with XON/XOFF and hardware flow control: the open makes
// it 8N1 at the asked rate with XON/XOFF off (it would swallow 0x11 and 0x13 of replies) and
// leaves hardware flow control alone.
TEST_F(ComPortTest, OpenSets8N1WithoutSoftwareFlowControlAndKeepsHardwareFlowControl) {
    const std::wstring device = L"\\\\.\\" + std::wstring(name.begin(), name.end());
    const auto openRaw = [&] {
        return ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    };
    HANDLE raw = openRaw();
    ASSERT_NE(raw, INVALID_HANDLE_VALUE);
    DCB original{};
    original.DCBlength = sizeof original;
    ASSERT_TRUE(::GetCommState(raw, &original));
    DCB preset = original;
    preset.BaudRate = 38400;
    preset.ByteSize = 7;
    preset.Parity = EVENPARITY;
    preset.StopBits = TWOSTOPBITS;
    preset.fParity = TRUE;
    preset.fOutX = TRUE;
    preset.fInX = TRUE;
    preset.fOutxCtsFlow = TRUE;
    preset.fRtsControl = RTS_CONTROL_HANDSHAKE;
    ASSERT_TRUE(::SetCommState(raw, &preset));
    ::CloseHandle(raw);

    ASSERT_EQ(port.open(name.c_str(), 9600), OpenResult::Ok);
    port.close();

    raw = openRaw();
    ASSERT_NE(raw, INVALID_HANDLE_VALUE);
    DCB now{};
    now.DCBlength = sizeof now;
    ASSERT_TRUE(::GetCommState(raw, &now));
    ::SetCommState(raw, &original);
    ::CloseHandle(raw);
    EXPECT_EQ(now.BaudRate, 9600u);
    EXPECT_EQ(now.ByteSize, 8);
    EXPECT_EQ(now.Parity, NOPARITY);
    EXPECT_EQ(now.StopBits, ONESTOPBIT);
    EXPECT_FALSE(now.fOutX);
    EXPECT_FALSE(now.fInX);
    // Wine keeps hardware flow control as the terminal's CRTSCTS, which it reads back as CTS
    // output flow control only (the RTS half reads back as RTS_CONTROL_ENABLE either way).
    EXPECT_TRUE(now.fOutxCtsFlow);
}

// An open port on a quiet line: the reader waits without costing CPU time, and a stop ends
// the wait at once.
TEST_F(ComPortTest, IdleReaderCostsNothingAndStopEndsItAtOnce) {
    ASSERT_EQ(port.open(name.c_str(), 115200), OpenResult::Ok);
    ReadResult result = ReadResult::Data;
    Clock::time_point returnedAt{};
    std::thread reader([&] {
        uint8_t buffer[128];
        size_t n = 0;
        result = port.read(buffer, sizeof buffer, n, stop);
        returnedAt = Clock::now();
    });
    std::this_thread::sleep_for(200ms);
    const uint64_t cpuBefore = testing::cpuTimeMicroseconds();
    std::this_thread::sleep_for(2s);
    const uint64_t idleCpu = testing::cpuTimeMicroseconds() - cpuBefore;
    const auto stoppedAt = Clock::now();
    stop.set();
    reader.join();
    EXPECT_EQ(result, ReadResult::Stopped);
    EXPECT_LT(returnedAt - stoppedAt, 100ms);
    EXPECT_LT(idleCpu, 2 * kIdleCpuBudgetMicroseconds) << "microseconds of CPU time in 2 s of idling";
    std::printf("idle open port: %llu us of CPU time in 2 s; stop to return %lld us\n",
                static_cast<unsigned long long>(idleCpu),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(returnedAt - stoppedAt).count()));

    // The port still works after a read was stopped (the cancelled read left nothing behind).
    stop.reset();
    ASSERT_TRUE(writeAll(port, kIdentificationRequest));
    EXPECT_EQ(readBytes(port, 7).size(), 7u);
}

// Both test ports are listed, the lower number first whatever the text order.
TEST_F(ComPortTest, PortListHasTheTestPortsInNumberOrder) {
    const std::string vanishing = portFrom("QV2_TEST_VANISHING_COM_PORT");
    SerialPortInfo ports[64];
    const size_t count = listSerialPorts(ports, 64);
    int at = -1;
    int vanishingAt = -1;
    for (size_t i = 0; i < count; ++i) {
        if (_stricmp(ports[i].path, name.c_str()) == 0) at = static_cast<int>(i);
        if (_stricmp(ports[i].path, vanishing.c_str()) == 0) vanishingAt = static_cast<int>(i);
    }
    ASSERT_GE(at, 0) << name << " is not listed";
    ASSERT_GE(vanishingAt, 0) << vanishing << " is not listed";
    EXPECT_EQ(vanishingAt < at, std::atoi(vanishing.c_str() + 3) < std::atoi(name.c_str() + 3));
}

// The link, as the tools use it, through the COM port: the handshake completes and encoder
// reads come back; the round trip of a read is printed for the record.
TEST_F(ComPortTest, LinkConnectsAndReadsTheEncoders) {
    PortDirectory ports;
    const int32_t number = ports.registerPort(name.c_str());
    FixedUtcClock clock;
    AppModel model{clock};
    testing::CountingListener listener;
    CommControl link(listener, model, ports);
    HeartBeat heartBeat;
    heartBeat.setListener(&link);
    heartBeat.start();
    link.connect(number, 115200);
    ASSERT_TRUE(testing::eventually([&] { return listener.connected.load() == 1; }, 15s));

    constexpr int kReads = 50;
    std::vector<std::chrono::microseconds> roundTrips;
    for (int i = 0; i < kReads; ++i) {
        const int before = listener.positions.load();
        const auto start = Clock::now();
        link.readEncoders(0);
        ASSERT_TRUE(testing::eventually([&] { return listener.positions.load() > before; }, 3s));
        roundTrips.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
    }
    heartBeat.clearListener();
    heartBeat.stop();
    link.disconnect();
    std::sort(roundTrips.begin(), roundTrips.end());
    std::printf("encoder read through %s: median round trip %lld us, max %lld us\n", name.c_str(),
                static_cast<long long>(roundTrips[kReads / 2].count()),
                static_cast<long long>(roundTrips.back().count()));
}

// The simulator hangs up at the second request, as a pulled adapter does: the waiting reader
// reports Gone promptly, every read after that too, at once, and nothing spins.
TEST(VanishingComPortTest, ReaderReportsGonePromptlyAndNeverSpins) {
    const std::string name = portFrom("QV2_TEST_VANISHING_COM_PORT");
    ASSERT_FALSE(name.empty()) << "QV2_TEST_VANISHING_COM_PORT names no port: run scripts/test-windows.sh";
    SerialPort port;
    Event stop(Event::Reset::Manual);
    ASSERT_EQ(port.open(name.c_str(), 115200), OpenResult::Ok);
    ASSERT_TRUE(writeAll(port, kIdentificationRequest));
    ASSERT_EQ(readBytes(port, 7).size(), 7u);

    ReadResult result = ReadResult::Data;
    Clock::time_point returnedAt{};
    std::thread reader([&] {
        uint8_t buffer[128];
        size_t n = 0;
        do {
            result = port.read(buffer, sizeof buffer, n, stop);
        } while (result == ReadResult::Data);
        returnedAt = Clock::now();
    });
    std::this_thread::sleep_for(100ms);
    const auto askedAt = Clock::now();
    ASSERT_TRUE(writeAll(port, {0xAA, 0x01, 0x03}));
    reader.join();
    EXPECT_EQ(result, ReadResult::Gone);
    EXPECT_LT(returnedAt - askedAt, 1s);
    std::printf("vanished line: Gone %lld ms after the request it hung up on\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - askedAt).count()));

    const uint64_t cpuBefore = testing::cpuTimeMicroseconds();
    const auto start = Clock::now();
    while (Clock::now() - start < 1s) {
        uint8_t buffer[16];
        size_t n = 0;
        const auto readStart = Clock::now();
        ASSERT_EQ(port.read(buffer, sizeof buffer, n, stop), ReadResult::Gone);
        ASSERT_LT(Clock::now() - readStart, 50ms);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LT(testing::cpuTimeMicroseconds() - cpuBefore, kIdleCpuBudgetMicroseconds);
    size_t written = 0;
    EXPECT_EQ(port.write(kIdentificationRequest.data(), kIdentificationRequest.size(), 1000ms, written),
              SerialPort::WriteResult::Failed);
}

}  // namespace
}  // namespace qv2::sys
