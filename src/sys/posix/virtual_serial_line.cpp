// The controller side of a pseudo-terminal. Both sides are raw, so the bytes the simulator
// writes are the bytes the serial client reads, and the other way round. The terminal side
// is held open by keepAliveFd_ (never read, never locked): without it, reads on the
// controller side fail with EIO whenever no client has the port open.
#include "sys/virtual_serial_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "sys/deadline.h"
#include "sys/posix/descriptor_io.h"

namespace qv2::sys {
namespace {

// How long write() waits for a client that does not read before it gives the bytes up.
constexpr std::chrono::milliseconds kWriteGiveUp{1000};

struct SpeedBaud {
    speed_t speed;
    uint32_t baud;
};

constexpr SpeedBaud kSpeeds[] = {
    {B1200, 1200},       {B2400, 2400},       {B4800, 4800},       {B9600, 9600},       {B19200, 19200},
    {B38400, 38400},     {B57600, 57600},     {B115200, 115200},   {B230400, 230400},   {B460800, 460800},
    {B500000, 500000},   {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000},
    {B4000000, 4000000},
};

bool makeRaw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return false;
    ::cfmakeraw(&settings);
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

VirtualSerialLine::~VirtualSerialLine() {
    close();
}

bool VirtualSerialLine::isOpen() const {
    return controllerFd_ >= 0;
}

bool VirtualSerialLine::open() {
    close();
    controllerFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controllerFd_ < 0) return false;
    const int flags = ::fcntl(controllerFd_, F_GETFL);
    const bool ready = ::grantpt(controllerFd_) == 0 && ::unlockpt(controllerFd_) == 0 &&
                       ::ptsname_r(controllerFd_, devicePath_, sizeof devicePath_) == 0 && flags >= 0 &&
                       ::fcntl(controllerFd_, F_SETFL, flags | O_NONBLOCK) == 0;
    if (ready) keepAliveFd_ = ::open(devicePath_, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keepAliveFd_ < 0 || !makeRaw(keepAliveFd_) || !makeRaw(controllerFd_)) {
        close();
        return false;
    }
    return true;
}

VirtualSerialLine::ReadResult VirtualSerialLine::read(uint8_t* buffer, size_t max, size_t& count, Event& stop,
                                                      std::chrono::milliseconds timeout) {
    switch (readOrStop(controllerFd_, buffer, max, count, stop, Deadline(timeout))) {
        case DescriptorRead::Data:
            return ReadResult::Data;
        case DescriptorRead::Stopped:
            return ReadResult::Stopped;
        case DescriptorRead::TimedOut:
            return ReadResult::TimedOut;
        case DescriptorRead::Gone:
            return ReadResult::Gone;
    }
    return ReadResult::Gone;
}

bool VirtualSerialLine::write(const uint8_t* bytes, size_t count) {
    size_t written = 0;
    return writeAll(controllerFd_, bytes, count, Deadline(kWriteGiveUp), written) == DescriptorWrite::Ok;
}

uint32_t VirtualSerialLine::clientBaudRate() const {
    // On the controller side tcgetattr reports the terminal side's settings.
    termios settings{};
    if (controllerFd_ < 0 || ::tcgetattr(controllerFd_, &settings) != 0) return 0;
    const speed_t speed = ::cfgetospeed(&settings);
    for (const SpeedBaud& entry : kSpeeds) {
        if (entry.speed == speed) return entry.baud;
    }
    return 0;
}

void VirtualSerialLine::close() {
    if (keepAliveFd_ >= 0) ::close(keepAliveFd_);
    if (controllerFd_ >= 0) ::close(controllerFd_);
    keepAliveFd_ = -1;
    controllerFd_ = -1;
}

}  // namespace qv2::sys
