// A COM port in overlapped mode. The reader waits in one WaitForMultipleObjects on its stop
// event and the read's event, without a time limit, so a quiet line costs no wake-ups and a
// stop ends the wait at once; a transfer that is given up is cancelled and waited for, so it
// never outlives its buffer and OVERLAPPED. Names of in-process loopback lines go to the line.
#include "sys/serial_port.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "sys/win32/wide_text.h"

namespace qv2::sys {
namespace {

using Clock = std::chrono::steady_clock;

// Read interval 1 ms and no total time-outs: a read waits without limit for its first byte
// and completes once the line has been quiet for a millisecond. Writes have no driver time-out;
// write() keeps its own deadline.
constexpr COMMTIMEOUTS kTimeouts = {1, 0, 0, 0, 0};
constexpr DWORD kDriverQueueSize = 8192;
// A read that completes with no bytes, on a port where WaitCommEvent does not work either,
// waits this long before the next read, twice as long each time up to the longest.
constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{100};

DWORD milliseconds(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) return 0;
    return static_cast<DWORD>(std::min<long long>(duration.count(), INFINITE - 1));
}

DWORD millisecondsUntil(Clock::time_point end) {
    return milliseconds(std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()));
}

// "COM3" and "com3" become \\.\COM3, which every COM number needs from 10 on; a name that
// starts with \\ is taken as it is. Anything else with a path separator is a file: opening it
// works, and GetCommState then tells that it is no serial port.
std::wstring deviceName(const std::wstring& path) {
    if (path.rfind(L"\\\\", 0) == 0 || path.find_first_of(L"\\/") != std::wstring::npos) return path;
    return L"\\\\.\\" + path;
}

// Windows lets one program at a time open a COM port (the driver refuses the second open);
// Wine does not, it opens the device file again. Our programs also claim the port by a name
// of their own while they have it open, so that two of them never share one under Wine.
std::wstring claimName(const std::wstring& device) {
    std::wstring name = L"Global\\qv2-encoder-port-";
    for (const wchar_t c : device) name += c == L'\\' ? L'_' : static_cast<wchar_t>(std::towupper(c));
    return name;
}

SerialPort::OpenResult openErrorResult(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_DEV_NOT_EXIST:
            return SerialPort::OpenResult::NotFound;
        // A COM port held by another program is refused with one of these.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return SerialPort::OpenResult::Busy;
        default:
            return SerialPort::OpenResult::Failed;
    }
}

// 8N1 at the caller's rate. Binary mode, no XON/XOFF, no NUL stripping, no error
// replacement character and no abort on errors: each of these would swallow or change bytes
// of the binary protocol (0x11 and 0x13 are ordinary bytes of replies) or stall reads until
// ClearCommError. Hardware flow control and the DTR and RTS lines stay as the port had them:
// the operator's wiring decides those.
void setLineSettings(DCB& dcb, uint32_t baudRate) {
    dcb.BaudRate = baudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fParity = FALSE;
    dcb.fBinary = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fAbortOnError = FALSE;
}

enum class Transfer { Done, Failed, Stopped };

// Waits for an overlapped transfer that is under way, or for `stop`. A stopped transfer is
// cancelled and waited for, so that it no longer touches its buffer or OVERLAPPED.
Transfer awaitTransfer(HANDLE port, OVERLAPPED& overlapped, Event& stop, DWORD& transferred) {
    const HANDLE waits[2] = {static_cast<HANDLE>(stop.nativeHandle()), overlapped.hEvent};
    const DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) {
        return ::GetOverlappedResult(port, &overlapped, &transferred, FALSE) ? Transfer::Done
                                                                             : Transfer::Failed;
    }
    ::CancelIoEx(port, &overlapped);
    ::GetOverlappedResult(port, &overlapped, &transferred, TRUE);
    return woken == WAIT_OBJECT_0 ? Transfer::Stopped : Transfer::Failed;
}

// Starts an overlapped call (ReadFile or WaitCommEvent) and sees it through.
template <typename Start>
Transfer runTransfer(HANDLE port, HANDLE done, Event& stop, DWORD& transferred, Start start) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done;
    transferred = 0;
    if (start(overlapped)) {
        return ::GetOverlappedResult(port, &overlapped, &transferred, FALSE) ? Transfer::Done
                                                                             : Transfer::Failed;
    }
    if (::GetLastError() != ERROR_IO_PENDING) return Transfer::Failed;
    return awaitTransfer(port, overlapped, stop, transferred);
}

}  // namespace

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::isOpen() const {
    return handle_ != nullptr || loopback_ != nullptr;
}

SerialPort::OpenResult SerialPort::open(const char* path, uint32_t baudRate) {
    close();
    openError_ = 0;
    if (path == nullptr || path[0] == '\0') return OpenResult::NotFound;
    if (baudRate == 0) return OpenResult::UnsupportedBaudRate;
    if (LoopbackLine::isLoopbackName(path)) {
        switch (LoopbackLine::attachClient(path, loopback_)) {
            case LoopbackLine::AttachResult::Ok:
                baudRate_ = baudRate;
                return OpenResult::Ok;
            case LoopbackLine::AttachResult::Busy:
                return OpenResult::Busy;
            case LoopbackLine::AttachResult::NotFound:
                return OpenResult::NotFound;
        }
        return OpenResult::Failed;
    }

    std::wstring typed;
    if (!toWide(path, typed)) return OpenResult::NotFound;
    const std::wstring device = deviceName(typed);

    HANDLE claim = ::CreateMutexW(nullptr, FALSE, claimName(device).c_str());
    if (claim == nullptr || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        if (claim != nullptr) ::CloseHandle(claim);
        return OpenResult::Busy;
    }
    // No sharing: that is what makes a COM port exclusive on Windows.
    const HANDLE port = ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(claim);
        const OpenResult result = openErrorResult(error);
        if (result == OpenResult::Failed) openError_ = static_cast<int>(error);
        return result;
    }
    const HANDLE readDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE writeDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const auto fail = [&](OpenResult result) {
        if (result == OpenResult::Failed) openError_ = static_cast<int>(::GetLastError());
        if (readDone != nullptr) ::CloseHandle(readDone);
        if (writeDone != nullptr) ::CloseHandle(writeDone);
        ::CloseHandle(port);
        ::CloseHandle(claim);
        return result;
    };
    if (readDone == nullptr || writeDone == nullptr) return fail(OpenResult::Failed);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb)) return fail(OpenResult::NotATerminal);
    setLineSettings(dcb, baudRate);
    if (!::SetCommState(port, &dcb)) {
        return fail(::GetLastError() == ERROR_INVALID_PARAMETER ? OpenResult::UnsupportedBaudRate
                                                                : OpenResult::Failed);
    }
    COMMTIMEOUTS timeouts = kTimeouts;
    if (!::SetCommTimeouts(port, &timeouts)) return fail(OpenResult::Failed);
    // Advisory: a driver may keep queues of its own size.
    ::SetupComm(port, kDriverQueueSize, kDriverQueueSize);
    // For the reader's wait after a read that brought nothing.
    ::SetCommMask(port, EV_RXCHAR);
    // Start with an empty input queue and no error latched from before this connection:
    // bytes left from earlier are no reply to anything this one will ask.
    ::PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR);
    DWORD errors = 0;
    ::ClearCommError(port, &errors, nullptr);

    handle_ = port;
    readDone_ = readDone;
    writeDone_ = writeDone;
    claim_ = claim;
    readFailed_ = false;
    baudRate_ = baudRate;
    return OpenResult::Ok;
}

SerialPort::WriteResult SerialPort::write(const uint8_t* bytes, size_t count,
                                          std::chrono::milliseconds deadline, size_t& written) {
    written = 0;
    if (loopback_) {
        switch (
            loopback_->clientWrite(bytes, count, std::max(deadline, std::chrono::milliseconds(0)), written)) {
            case LoopbackLine::WriteResult::Ok:
                return WriteResult::Ok;
            case LoopbackLine::WriteResult::TimedOut:
                return WriteResult::TimedOut;
            case LoopbackLine::WriteResult::Failed:
                return WriteResult::Failed;
        }
        return WriteResult::Failed;
    }
    if (handle_ == nullptr) return WriteResult::Failed;
    const HANDLE port = static_cast<HANDLE>(handle_);
    const auto giveUp = Clock::now() + std::max(deadline, std::chrono::milliseconds(0));
    while (written < count) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = static_cast<HANDLE>(writeDone_);
        const DWORD size = static_cast<DWORD>(std::min<size_t>(count - written, MAXDWORD));
        DWORD sent = 0;
        if (!::WriteFile(port, bytes + written, size, nullptr, &overlapped)) {
            if (::GetLastError() != ERROR_IO_PENDING) return WriteResult::Failed;
            if (::WaitForSingleObject(overlapped.hEvent, millisecondsUntil(giveUp)) != WAIT_OBJECT_0) {
                // Held back (flow control, a far end that does not read): cancel, and count
                // what went out before the cancel took effect.
                ::CancelIoEx(port, &overlapped);
                ::GetOverlappedResult(port, &overlapped, &sent, TRUE);
                written += sent;
                return written == count ? WriteResult::Ok : WriteResult::TimedOut;
            }
        }
        if (!::GetOverlappedResult(port, &overlapped, &sent, FALSE)) return WriteResult::Failed;
        // Without write time-outs a completed write took everything; one that took nothing
        // would make this loop spin.
        if (sent == 0) return WriteResult::Failed;
        written += sent;
    }
    return WriteResult::Ok;
}

SerialPort::ReadResult SerialPort::read(uint8_t* buffer, size_t max, size_t& count, Event& stop) {
    count = 0;
    if (loopback_) {
        switch (loopback_->clientRead(buffer, max, count, stop)) {
            case LoopbackLine::ReadResult::Data:
                return ReadResult::Data;
            case LoopbackLine::ReadResult::Stopped:
                return ReadResult::Stopped;
            case LoopbackLine::ReadResult::TimedOut:
            case LoopbackLine::ReadResult::Gone:
                return ReadResult::Gone;
        }
        return ReadResult::Gone;
    }
    // Without a stop event the read could never be ended: that counts as a failed port.
    if (handle_ == nullptr || readFailed_ || !stop.valid() || max == 0) return ReadResult::Gone;
    const HANDLE port = static_cast<HANDLE>(handle_);
    const HANDLE done = static_cast<HANDLE>(readDone_);
    const DWORD size = static_cast<DWORD>(std::min<size_t>(max, MAXDWORD));
    std::chrono::milliseconds pause{0};
    for (;;) {
        // Stop wins over bytes that are waiting.
        if (stop.wait(std::chrono::milliseconds(0)) != Event::WaitResult::TimedOut)
            return ReadResult::Stopped;
        DWORD got = 0;
        switch (runTransfer(port, done, stop, got,
                            [&](OVERLAPPED& o) { return ::ReadFile(port, buffer, size, nullptr, &o); })) {
            case Transfer::Stopped:
                return ReadResult::Stopped;
            case Transfer::Failed:
                // A removed adapter or a hung-up line; it would fail again at once.
                readFailed_ = true;
                return ReadResult::Gone;
            case Transfer::Done:
                break;
        }
        if (got > 0) {
            count = got;
            return ReadResult::Data;
        }

        // Some drivers (and Wine on some devices) complete a read with no bytes. Reading again
        // at once would spin; wait until a byte arrives instead.
        COMSTAT status{};
        DWORD errors = 0;
        if (!::ClearCommError(port, &errors, &status)) {
            readFailed_ = true;
            return ReadResult::Gone;
        }
        if (status.cbInQue > 0) continue;
        DWORD events = 0;
        DWORD unused = 0;
        const Transfer waited = runTransfer(
            port, done, stop, unused, [&](OVERLAPPED& o) { return ::WaitCommEvent(port, &events, &o); });
        if (waited == Transfer::Stopped) return ReadResult::Stopped;
        if (waited == Transfer::Done && (events & EV_RXCHAR) != 0) continue;
        // This port has no wait for bytes that works either: pause before the next read,
        // longer each time, so that an idle line costs a few wake-ups a second at most.
        pause = pause.count() == 0 ? kFirstPause : std::min(pause * 2, kLongestPause);
        if (stop.wait(pause) != Event::WaitResult::TimedOut) return ReadResult::Stopped;
    }
}

bool SerialPort::drainOutput(std::chrono::milliseconds deadline) {
    // A loopback line has no output queue: what was written is the device's to read.
    if (handle_ == nullptr) return true;
    const HANDLE port = static_cast<HANDLE>(handle_);
    // FlushFileBuffers would wait without limit while flow control holds the line, so look at
    // the queue instead and wait as long as the line needs to send it (ten bit times a byte).
    // This runs only when the port closes.
    const auto giveUp = Clock::now() + std::max(deadline, std::chrono::milliseconds(0));
    for (;;) {
        COMSTAT status{};
        DWORD errors = 0;
        if (!::ClearCommError(port, &errors, &status) || status.cbOutQue == 0) return true;
        if (Clock::now() >= giveUp) break;
        const auto needed = std::chrono::milliseconds(uint64_t(status.cbOutQue) * 10'000u / baudRate_ + 1);
        ::Sleep(std::min(milliseconds(needed), std::max<DWORD>(millisecondsUntil(giveUp), 1)));
    }
    // What could not leave in time is given up.
    ::PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR);
    return false;
}

void SerialPort::discardInput() {
    if (loopback_) {
        loopback_->discardClientInput();
        return;
    }
    // Without PURGE_RXABORT: a read under way stays under way.
    if (handle_ != nullptr) ::PurgeComm(static_cast<HANDLE>(handle_), PURGE_RXCLEAR);
}

void SerialPort::close() {
    if (loopback_) {
        loopback_->detachClient();
        loopback_.reset();
    }
    for (void** handle : {&handle_, &readDone_, &writeDone_, &claim_}) {
        if (*handle != nullptr) ::CloseHandle(static_cast<HANDLE>(*handle));
        *handle = nullptr;
    }
    readFailed_ = false;
}

}  // namespace qv2::sys
