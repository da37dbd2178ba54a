// A serial port on a termios device. The descriptor is non-blocking: writes wait for room
// in poll() under their deadline, and the reader waits in one poll() on the port and its
// stop event, so a quiet line costs no wake-ups and a stop ends the wait at once.
#include "sys/serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "sys/deadline.h"
#include "sys/posix/descriptor_io.h"

namespace qv2::sys {
namespace {

struct BaudSpeed {
    uint32_t baud;
    speed_t speed;
};

constexpr BaudSpeed kBaudSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
#endif
};

bool speedForBaud(uint32_t baud, speed_t& speed) {
    for (const BaudSpeed& entry : kBaudSpeeds) {
        if (entry.baud == baud) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

SerialPort::OpenResult openErrorResult(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return SerialPort::OpenResult::NotFound;
        case EACCES:
        case EPERM:
            return SerialPort::OpenResult::AccessDenied;
        case EBUSY:  // another program set TIOCEXCL on it
            return SerialPort::OpenResult::Busy;
        default:
            return SerialPort::OpenResult::Failed;
    }
}

// The terminal sides of Unix 98 pseudo-terminals (/dev/pts/N) have these major numbers.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

bool isPseudoTerminal(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const unsigned deviceMajor = major(status.st_rdev);
    return deviceMajor >= kFirstPtySlaveMajor && deviceMajor <= kLastPtySlaveMajor;
}

// The terminal this program runs in, by its name or as the device it is: requests written
// there would land on the operator's screen, and setting it up would stop a background job.
bool isOwnTerminal(const char* path, int fd) {
    if (std::strcmp(path, "/dev/tty") == 0) return true;
    const pid_t session = ::getsid(0);
    return session > 0 && ::tcgetsid(fd) == session;
}

// 8N1 and raw, so that no byte of the binary protocol is translated, dropped or echoed.
// Hardware flow control (CRTSCTS), CLOCAL and HUPCL stay as the port had them: the
// operator's wiring decides those. Software flow control cannot stay: with IXON, which Linux
// sets on every serial port, the kernel swallows the bytes 0x11 and 0x13 of replies and an
// 0x13 from the controller stops all output.
void makeRaw(termios& settings) {
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                               INPCK | IXON | IXOFF | IXANY);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= CS8 | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

}  // namespace

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::isOpen() const {
    return fd_ >= 0;
}

SerialPort::OpenResult SerialPort::open(const char* path, uint32_t baudRate) {
    close();
    openError_ = 0;
    speed_t speed = B0;
    if (!speedForBaud(baudRate, speed)) return OpenResult::UnsupportedBaudRate;
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        const OpenResult result = openErrorResult(error);
        if (result == OpenResult::Failed) openError_ = error;
        return result;
    }

    const auto fail = [this, fd](OpenResult result) {
        if (result == OpenResult::Failed) openError_ = errno;
        ::close(fd);
        return result;
    };
    if (!::isatty(fd)) return fail(OpenResult::NotATerminal);
    if (isOwnTerminal(path, fd)) return fail(OpenResult::OwnTerminal);
    // The lock on the open file description keeps out every other program that asks for
    // it, root included, and goes with the descriptor however this program ends. TIOCEXCL
    // also keeps out other users' programs that do not ask (root ignores it). It belongs to
    // the terminal, not to the descriptor: on a pseudo-terminal, whose far end stays open,
    // it would outlive a program killed before it could clear it and lock every ordinary
    // user out, so pseudo-terminals get the lock alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return fail(errno == EWOULDBLOCK ? OpenResult::Busy : OpenResult::Failed);
    }
    const bool markExclusive = !isPseudoTerminal(fd);
    if (markExclusive) ::ioctl(fd, TIOCEXCL);
    const auto release = [this, fd, markExclusive](OpenResult result) {
        if (result == OpenResult::Failed) openError_ = errno;
        if (markExclusive) ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return result;
    };

    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return release(OpenResult::Failed);
    makeRaw(settings);
    if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &settings) != 0) {
        return release(OpenResult::Failed);
    }
    // Start with an empty input queue, as a freshly opened port does elsewhere: bytes left
    // from before this connection are no reply to anything it will ask.
    ::tcflush(fd, TCIFLUSH);
    fd_ = fd;
    baudRate_ = baudRate;
    return OpenResult::Ok;
}

SerialPort::WriteResult SerialPort::write(const uint8_t* bytes, size_t count,
                                          std::chrono::milliseconds deadline, size_t& written) {
    switch (writeAll(fd_, bytes, count, Deadline(deadline), written)) {
        case DescriptorWrite::Ok:
            return WriteResult::Ok;
        case DescriptorWrite::TimedOut:
            return WriteResult::TimedOut;
        case DescriptorWrite::Failed:
            return WriteResult::Failed;
    }
    return WriteResult::Failed;
}

SerialPort::ReadResult SerialPort::read(uint8_t* buffer, size_t max, size_t& count, Event& stop) {
    // No time limit: an idle line must not wake the reader. Without a stop event the read
    // could never be ended, so that counts as a failed port.
    switch (readOrStop(fd_, buffer, max, count, stop, Deadline(kWaitForever))) {
        case DescriptorRead::Data:
            return ReadResult::Data;
        case DescriptorRead::Stopped:
            return ReadResult::Stopped;
        case DescriptorRead::TimedOut:
        case DescriptorRead::Gone:
            return ReadResult::Gone;
    }
    return ReadResult::Gone;
}

bool SerialPort::drainOutput(std::chrono::milliseconds deadline) {
    if (fd_ < 0) return true;
    // tcdrain() could wait without limit while flow control holds the line, so look at the
    // queue instead and wait as long as the line needs to send it (ten bit times a byte).
    // This runs only when the port closes.
    const Deadline giveUp(deadline);
    int pending = 0;
    while (::ioctl(fd_, TIOCOUTQ, &pending) == 0 && pending > 0 && !giveUp.expired()) {
        const auto needed = std::chrono::microseconds(uint64_t(pending) * 10'000'000u / baudRate_ + 1);
        const auto left = std::chrono::milliseconds(giveUp.pollTimeout());
        std::this_thread::sleep_for(needed < left ? needed : std::chrono::microseconds(left));
    }
    // Bytes that could not leave in time are given up: closing a port with output still
    // queued would wait for the driver's closing time, up to 30 s.
    if (::ioctl(fd_, TIOCOUTQ, &pending) == 0 && pending > 0) {
        ::tcflush(fd_, TCOFLUSH);
        return false;
    }
    return true;
}

void SerialPort::discardInput() {
    if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

void SerialPort::close() {
    if (fd_ < 0) return;
    // The exclusive flag belongs to the terminal, not to this descriptor: a terminal that
    // stays open elsewhere would keep refusing other users.
    if (!isPseudoTerminal(fd_)) ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also releases the lock
    fd_ = -1;
}

}  // namespace qv2::sys
