// Win32 has no pseudo-terminals: the line is an in-process loopback, and its name is what
// SerialPort opens. Only this process can reach it.
#include "sys/virtual_serial_line.h"

#include <cstdio>

namespace qv2::sys {

VirtualSerialLine::~VirtualSerialLine() {
    close();
}

bool VirtualSerialLine::isOpen() const {
    return line_ != nullptr;
}

bool VirtualSerialLine::open() {
    close();
    line_ = LoopbackLine::create();
    if (!line_) return false;
    std::snprintf(devicePath_, sizeof devicePath_, "%s", line_->name());
    return true;
}

VirtualSerialLine::ReadResult VirtualSerialLine::read(uint8_t* buffer, size_t max, size_t& count, Event& stop,
                                                      std::chrono::milliseconds timeout) {
    count = 0;
    if (!line_) return ReadResult::Gone;
    switch (line_->deviceRead(buffer, max, count, stop, timeout)) {
        case LoopbackLine::ReadResult::Data:
            return ReadResult::Data;
        case LoopbackLine::ReadResult::Stopped:
            return ReadResult::Stopped;
        case LoopbackLine::ReadResult::TimedOut:
            return ReadResult::TimedOut;
        case LoopbackLine::ReadResult::Gone:
            return ReadResult::Gone;
    }
    return ReadResult::Gone;
}

bool VirtualSerialLine::write(const uint8_t* bytes, size_t count) {
    return line_ && line_->deviceWrite(bytes, count);
}

uint32_t VirtualSerialLine::clientBaudRate() const {
    return 0;  // the loopback is told no rate
}

void VirtualSerialLine::close() {
    if (!line_) return;
    line_->closeDevice();
    line_.reset();
}

}  // namespace qv2::sys
