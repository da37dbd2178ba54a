// The serial port against the far end of a pseudo-terminal, the same wire the simulator uses.
#include "sys/serial_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sys/open_failure.h"
#include "sys/virtual_serial_line.h"

namespace qv2::sys {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTestTimeout{2000};
constexpr std::chrono::milliseconds kWriteDeadline{1000};

size_t openDescriptorCount() {
    size_t count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (fds != nullptr && ::readdir(fds) != nullptr) ++count;
    if (fds != nullptr) ::closedir(fds);
    return count;
}

std::vector<uint8_t> pattern(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.open()); }

    void openPort(uint32_t baud = 115200) {
        ASSERT_EQ(port.open(pty.devicePath(), baud), SerialPort::OpenResult::Ok);
    }

    // What the controller side receives, until `count` bytes or the test time-out.
    std::vector<uint8_t> readFromPty(size_t count) {
        std::vector<uint8_t> got;
        uint8_t buffer[512];
        Event never(Event::Reset::Manual);
        while (got.size() < count) {
            size_t n = 0;
            if (pty.read(buffer, sizeof buffer, n, never, kTestTimeout) !=
                VirtualSerialLine::ReadResult::Data)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // What the port receives, until `count` bytes, Gone, or the test time-out.
    std::vector<uint8_t> readFromPort(size_t count) {
        Event giveUp(Event::Reset::Manual);
        Event finished(Event::Reset::Manual);
        std::thread watchdog([&] {
            if (finished.wait(kTestTimeout) == Event::WaitResult::TimedOut) giveUp.set();
        });
        std::vector<uint8_t> got;
        uint8_t buffer[128];
        while (got.size() < count) {
            size_t n = 0;
            if (port.read(buffer, sizeof buffer, n, giveUp) != SerialPort::ReadResult::Data) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        finished.set();
        watchdog.join();
        return got;
    }

    // An extra descriptor on the terminal side, to look at and preset its settings.
    int openProbe() {
        const int fd = ::open(pty.devicePath(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        return fd;
    }

    VirtualSerialLine pty;
    SerialPort port;
    Event stop{Event::Reset::Manual};
    size_t written = 0;
};

TEST_F(SerialPortTest, FailedOpensLeaveNothingOpen) {
    char regularFile[] = "/tmp/qv2-not-a-tty-XXXXXX";
    const int fileFd = ::mkstemp(regularFile);
    ASSERT_GE(fileFd, 0);
    ::close(fileFd);

    const struct {
        const char* path;
        uint32_t baud;
        SerialPort::OpenResult expected;
    } cases[] = {
        {"/dev/qv2-no-such-port", 115200, SerialPort::OpenResult::NotFound},
        {regularFile, 115200, SerialPort::OpenResult::NotATerminal},
        {pty.devicePath(), 12345, SerialPort::OpenResult::UnsupportedBaudRate},
        {pty.devicePath(), 0, SerialPort::OpenResult::UnsupportedBaudRate},
    };
    const size_t before = openDescriptorCount();
    for (const auto& c : cases) {
        EXPECT_EQ(port.open(c.path, c.baud), c.expected) << c.path << " at " << c.baud;
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(openDescriptorCount(), before) << c.path;
    }
    ::unlink(regularFile);

    // A refused baud rate must not leave the port claimed.
    openPort();
}

TEST_F(SerialPortTest, OpenSets8N1RawAndKeepsHardwareFlowControl) {
    const int probe = openProbe();
    termios preset{};
    ASSERT_EQ(::tcgetattr(probe, &preset), 0);
    // A cooked terminal with 7E2 and software and hardware flow control on.
    preset.c_iflag |= ICRNL | INLCR | IXON | IXOFF;
    preset.c_oflag |= OPOST | ONLCR;
    preset.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    preset.c_cflag = (preset.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS | CLOCAL;
    ASSERT_EQ(::tcsetattr(probe, TCSANOW, &preset), 0);

    openPort(9600);
    termios now{};
    ASSERT_EQ(::tcgetattr(probe, &now), 0);
    ::close(probe);

    EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(now.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(now.c_cflag & CREAD, 0u);
    EXPECT_EQ(now.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(::cfgetospeed(&now), static_cast<speed_t>(B9600));
    EXPECT_EQ(now.c_iflag & (IXON | IXOFF | IXANY), 0u);  // software flow control would eat 0x11/0x13
    EXPECT_EQ(now.c_cflag & (CRTSCTS | CLOCAL), static_cast<tcflag_t>(CRTSCTS | CLOCAL));
}

TEST_F(SerialPortTest, BurstOfEveryByteValuePassesUnchangedBothWays) {
    // A port as Linux hands it out: software flow control on.
    const int probe = openProbe();
    termios preset{};
    ASSERT_EQ(::tcgetattr(probe, &preset), 0);
    preset.c_iflag |= IXON | IXOFF;
    ASSERT_EQ(::tcsetattr(probe, TCSANOW, &preset), 0);
    ::close(probe);
    openPort();
    const std::vector<uint8_t> bytes = pattern(300);  // CR, LF, XON, XOFF, ^C, DEL and all others

    ASSERT_TRUE(pty.write(bytes.data(), bytes.size()));
    EXPECT_EQ(readFromPort(bytes.size()), bytes);

    ASSERT_EQ(port.write(bytes.data(), bytes.size(), kWriteDeadline, written), SerialPort::WriteResult::Ok);
    EXPECT_EQ(readFromPty(bytes.size()), bytes);
}

TEST_F(SerialPortTest, SecondOpenIsBusyUntilTheFirstCloses) {
    openPort();
    SerialPort second;
    EXPECT_EQ(second.open(pty.devicePath(), 115200), SerialPort::OpenResult::Busy);
    EXPECT_FALSE(second.isOpen());

    port.close();
    EXPECT_EQ(second.open(pty.devicePath(), 115200), SerialPort::OpenResult::Ok);
}

// What keeps a second program out must not keep out the same user's next program: root
// ignores a terminal's exclusive flag, other users do not. Run as an ordinary user, in a
// child process when the tests run as root.
TEST_F(SerialPortTest, OrdinaryUserCanReopenAfterClose) {
    const auto openCloseReopen = [this] {
        SerialPort first;
        SerialPort second;
        if (first.open(pty.devicePath(), 115200) != SerialPort::OpenResult::Ok) return 1;
        if (second.open(pty.devicePath(), 115200) != SerialPort::OpenResult::Busy) return 2;
        first.close();
        if (second.open(pty.devicePath(), 115200) != SerialPort::OpenResult::Ok) return 3;
        return 0;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(openCloseReopen(), 0);
        return;
    }
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chmod(pty.devicePath(), 0666), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(10);
        ::_exit(openCloseReopen());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: open failed, 2: second open not busy, 3: reopen failed";
}

// What an ordinary user (nobody) reads on opening `path`, found in a child process so that
// the test, which runs as root on CI, keeps its rights.
std::string openAsNobody(const char* path) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(pipeEnds[0]);
        constexpr uid_t kNobody = 65534;
        std::string text = "could not become nobody";
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            SerialPort port;
            const SerialPort::OpenResult result = port.open(path, 115200);
            text = result == SerialPort::OpenResult::Ok
                       ? "opened"
                       : openFailureText(path, openFailureOf(result), port.openError());
        }
        const ssize_t written = ::write(pipeEnds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return text;
}

// A device node only its owner may open: refused as permission denied, with the fix, which
// names the group the device belongs to when that group may use it (uucp on some systems),
// else dialout.
TEST_F(SerialPortTest, NodeWithoutPermissionIsAccessDeniedWithTheFix) {
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(pty.devicePath(), 0), 0);
        EXPECT_EQ(port.open(pty.devicePath(), 115200), SerialPort::OpenResult::AccessDenied);
        EXPECT_FALSE(port.isOpen());
        return;
    }
    ASSERT_EQ(::chown(pty.devicePath(), 0, 0), 0);
    ASSERT_EQ(::chmod(pty.devicePath(), 0600), 0);
    const std::string path = pty.devicePath();
    EXPECT_EQ(openAsNobody(pty.devicePath()),
              "Cannot open " + path +
                  ": permission denied. Add yourself to the dialout group with `sudo usermod -aG dialout "
                  "$USER`, then log out and in again.");

    const group* uucp = ::getgrnam("uucp");
    if (uucp == nullptr) return;
    ASSERT_EQ(::chown(pty.devicePath(), 0, uucp->gr_gid), 0);
    ASSERT_EQ(::chmod(pty.devicePath(), 0660), 0);
    EXPECT_NE(openAsNobody(pty.devicePath()).find("`sudo usermod -aG uucp $USER`"), std::string::npos);
}

// Where the system gives no reason of its own kind, its error number is kept for the words.
TEST_F(SerialPortTest, PlainFailureKeepsTheSystemsErrorNumber) {
    EXPECT_EQ(port.open("/tmp", 115200), SerialPort::OpenResult::Failed);
    EXPECT_EQ(port.openError(), EISDIR);
    EXPECT_EQ(port.open("/dev/qv2-no-such-port", 115200), SerialPort::OpenResult::NotFound);
    EXPECT_EQ(port.openError(), 0) << "the reason says it all";
    openPort();
    EXPECT_EQ(port.openError(), 0);
}

// A program killed while it holds the simulator's port cannot clear anything on its way out;
// the next ordinary user must still get the port.
TEST_F(SerialPortTest, KilledHolderLeavesThePortFreeForTheNextProgram) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        SerialPort held;
        const char opened = held.open(pty.devicePath(), 115200) == SerialPort::OpenResult::Ok ? 'y' : 'n';
        if (::write(ready[1], &opened, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char opened = 0;
    ASSERT_EQ(::read(ready[0], &opened, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(opened, 'y');
    EXPECT_EQ(port.open(pty.devicePath(), 115200), SerialPort::OpenResult::Busy);

    ::kill(holder, SIGKILL);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    const int probe = openProbe();
    int exclusive = -1;
    ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
    ::close(probe);
    EXPECT_EQ(exclusive, 0) << "the terminal refuses every user but root";
    EXPECT_EQ(port.open(pty.devicePath(), 115200), SerialPort::OpenResult::Ok);
}

// The terminal the program runs in is no serial port, by name or as the same device: a
// child in a session of its own whose controlling terminal is the pseudo-terminal.
TEST_F(SerialPortTest, OwnTerminalIsRefusedByNameAndByDevice) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setsid() < 0) ::_exit(10);
        const int terminal = ::open(pty.devicePath(), O_RDWR);  // becomes the controlling terminal
        if (terminal < 0 || ::tcgetsid(terminal) != ::getsid(0)) ::_exit(11);
        SerialPort own;
        if (own.open(pty.devicePath(), 115200) != SerialPort::OpenResult::OwnTerminal) ::_exit(1);
        if (own.open("/dev/tty", 115200) != SerialPort::OpenResult::OwnTerminal) ::_exit(2);
        ::_exit(own.isOpen() ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: by device, 2: by name, 3: left open, 1x: set-up";
}

TEST_F(SerialPortTest, ReadEndsPromptlyOnStop) {
    openPort();
    uint8_t buffer[16];
    size_t count = 0;
    const uint8_t byte = 0x55;
    ASSERT_TRUE(pty.write(&byte, 1));
    stop.set();  // stop wins over waiting bytes
    EXPECT_EQ(port.read(buffer, sizeof buffer, count, stop), SerialPort::ReadResult::Stopped);

    stop.reset();
    EXPECT_EQ(readFromPort(1), std::vector<uint8_t>{0x55});
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.set();
    });
    const auto start = Clock::now();
    EXPECT_EQ(port.read(buffer, sizeof buffer, count, stop), SerialPort::ReadResult::Stopped);
    EXPECT_LT(Clock::now() - start, 500ms);
    stopper.join();
}

TEST_F(SerialPortTest, VanishedDeviceIsGoneAndStaysGone) {
    openPort();
    uint8_t buffer[16];
    size_t count = 0;
    SerialPort::ReadResult waiting = SerialPort::ReadResult::Data;
    std::thread reader([&] { waiting = port.read(buffer, sizeof buffer, count, stop); });
    std::this_thread::sleep_for(20ms);
    pty.close();
    reader.join();
    EXPECT_EQ(waiting, SerialPort::ReadResult::Gone);

    // The reader would loop on these: they must come back at once, not wait or spin forever.
    const auto start = Clock::now();
    EXPECT_EQ(port.read(buffer, sizeof buffer, count, stop), SerialPort::ReadResult::Gone);
    EXPECT_LT(Clock::now() - start, 100ms);
    const uint8_t frame[4] = {0xAA, 0x02, 0x7A, 0x01};
    EXPECT_EQ(port.write(frame, sizeof frame, kWriteDeadline, written), SerialPort::WriteResult::Failed);
}

// A frame written just before the port closes must still reach the far end.
TEST_F(SerialPortTest, DrainThenCloseLosesNoFrame) {
    for (int round = 0; round < 200; ++round) {
        openPort();
        const uint8_t frame[4] = {0xAA, 0x02, 0x7A, static_cast<uint8_t>(round)};
        ASSERT_EQ(port.write(frame, sizeof frame, kWriteDeadline, written), SerialPort::WriteResult::Ok);
        port.drainOutput(100ms);
        port.discardInput();
        port.close();
        ASSERT_EQ(readFromPty(sizeof frame), std::vector<uint8_t>(frame, frame + sizeof frame))
            << "round " << round;
    }
}

TEST_F(SerialPortTest, WriteToALineThatTakesNothingTimesOut) {
    openPort();
    const std::vector<uint8_t> flood(1 << 20, 0x5A);  // more than any pty buffers
    const auto start = Clock::now();
    EXPECT_EQ(port.write(flood.data(), flood.size(), 100ms, written), SerialPort::WriteResult::TimedOut);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 100ms);
    EXPECT_LT(elapsed, 1000ms);
}

TEST(SerialPortClosedTest, ClosedPortRefusesWork) {
    SerialPort port;
    Event stop(Event::Reset::Manual);
    uint8_t byte = 0;
    size_t count = 0;
    size_t written = 0;
    EXPECT_EQ(port.write(&byte, 1, kWriteDeadline, written), SerialPort::WriteResult::Failed);
    EXPECT_EQ(port.read(&byte, 1, count, stop), SerialPort::ReadResult::Gone);
    port.drainOutput(10ms);
    port.discardInput();
    port.close();
    EXPECT_FALSE(port.isOpen());
}

}  // namespace
}  // namespace qv2::sys
