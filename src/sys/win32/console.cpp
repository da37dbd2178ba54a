// Standard input is read with blocking calls: ReadConsoleW in line mode when it is a console
// (the console edits and echoes the line), ReadFile a byte at a time otherwise (a pipe or a
// file). Neither can wait for an event as well, so while a read blocks, a thread-pool wait on
// the stop event stands by to cancel it (CancelSynchronousIo): a stop from anywhere ends the
// read at once. Ctrl-C also ends a console read in line mode by itself; the interrupt watch
// sets the stop event from its handler a moment later.
#include "sys/console.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "sys/win32/wide_text.h"

namespace qv2::sys {
namespace {

// How long an interrupted console read waits for the Ctrl-C handler to set the stop event.
constexpr DWORD kCtrlCHandlerGrace = 250;
// A cancel that finds no call under way is tried again, a millisecond apart, this often: the
// reader is then between its look at the stop and its call, a matter of microseconds.
constexpr int kCancelTries = 200;
constexpr DWORD kConsoleChunk = 256;  // UTF-16 units per console read

// Cancels the reading thread's blocking call once the stop event is signalled. The thread
// marks each call it makes; a cancel that comes just before the call begins finds nothing to
// cancel, so the canceller tries again until the reader is out of its call.
class ReadCanceller {
public:
    explicit ReadCanceller(Event& stop) {
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread_, 0,
                          FALSE, DUPLICATE_SAME_ACCESS);
        // Without the stand-by wait, a stop is seen between reads only.
        if (thread_ != nullptr &&
            !::RegisterWaitForSingleObject(&wait_, static_cast<HANDLE>(stop.nativeHandle()), &onStop, this,
                                           INFINITE, WT_EXECUTEONLYONCE))
            wait_ = nullptr;
    }
    ~ReadCanceller() {
        if (wait_ != nullptr) ::UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);  // waits for a running onStop
        if (thread_ != nullptr) ::CloseHandle(thread_);
    }
    ReadCanceller(const ReadCanceller&) = delete;
    ReadCanceller& operator=(const ReadCanceller&) = delete;

    // Brackets each blocking call. False when the stop came already: do not make the call.
    bool enter() {
        inCall_.store(true);
        if (!stopped_.load()) return true;
        inCall_.store(false);
        return false;
    }
    void leave() { inCall_.store(false); }

private:
    static void CALLBACK onStop(void* context, BOOLEAN) {
        auto* self = static_cast<ReadCanceller*>(context);
        self->stopped_.store(true);
        for (int tries = 0; tries < kCancelTries && self->inCall_.load(); ++tries) {
            if (::CancelSynchronousIo(self->thread_)) return;
            ::Sleep(1);
        }
    }

    HANDLE thread_ = nullptr;
    HANDLE wait_ = nullptr;
    std::atomic<bool> inCall_{false};
    std::atomic<bool> stopped_{false};
};

bool isStopped(Event& stop, DWORD grace = 0) {
    return stop.wait(std::chrono::milliseconds(grace)) != Event::WaitResult::TimedOut;
}

// Collects one line into the caller's buffer; what does not fit is dropped.
class LineBuffer {
public:
    LineBuffer(char* buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }
    // False once the line end has come.
    bool add(char c) {
        anything_ = true;
        if (c == '\n') {
            if (length_ > 0 && buffer_[length_ - 1] == '\r') buffer_[--length_] = '\0';
            return false;
        }
        if (length_ + 1 < size_) {
            buffer_[length_++] = c;
            buffer_[length_] = '\0';
        }
        return true;
    }
    bool anything() const { return anything_; }
    // Ctrl-Z at the start of a console line ends the input, as type-ahead in cmd.exe does.
    bool endOfInputMark() const { return length_ > 0 && buffer_[0] == '\x1a'; }

private:
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
    bool anything_ = false;
};

ConsoleLineResult readFromConsole(HANDLE input, LineBuffer& line, Event& stop, ReadCanceller& canceller) {
    wchar_t chunk[kConsoleChunk];
    for (;;) {
        if (!canceller.enter()) return ConsoleLineResult::Stopped;
        DWORD got = 0;
        const BOOL ok = ::ReadConsoleW(input, chunk, kConsoleChunk, &got, nullptr);
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        canceller.leave();
        if (isStopped(stop)) return ConsoleLineResult::Stopped;
        if (!ok && error != ERROR_OPERATION_ABORTED) return ConsoleLineResult::EndOfInput;
        if (got == 0) {
            // Ctrl-C ends a line-mode read with nothing; its handler sets the stop event on
            // another thread, perhaps a little later.
            if (isStopped(stop, kCtrlCHandlerGrace)) return ConsoleLineResult::Stopped;
            continue;
        }
        for (const char c : toUtf8(std::wstring_view(chunk, got))) {
            if (!line.add(c)) {
                if (line.endOfInputMark()) return ConsoleLineResult::EndOfInput;
                return ConsoleLineResult::Line;
            }
        }
    }
}

ConsoleLineResult readFromFile(HANDLE input, LineBuffer& line, Event& stop, ReadCanceller& canceller) {
    for (;;) {
        if (!canceller.enter()) return ConsoleLineResult::Stopped;
        char c = 0;
        DWORD got = 0;
        const BOOL ok = ::ReadFile(input, &c, 1, &got, nullptr);
        canceller.leave();
        if (isStopped(stop)) return ConsoleLineResult::Stopped;
        // A broken pipe or the end of a file ends the input.
        if (!ok || got == 0) return line.anything() ? ConsoleLineResult::Line : ConsoleLineResult::EndOfInput;
        if (!line.add(c)) return ConsoleLineResult::Line;
    }
}

}  // namespace

ConsoleLineResult readConsoleLine(char* buffer, size_t size, Event& stop) {
    if (size == 0) return ConsoleLineResult::EndOfInput;
    LineBuffer line(buffer, size);
    if (isStopped(stop)) return ConsoleLineResult::Stopped;
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return ConsoleLineResult::EndOfInput;
    ReadCanceller canceller(stop);
    DWORD mode = 0;
    if (::GetConsoleMode(input, &mode)) return readFromConsole(input, line, stop, canceller);
    return readFromFile(input, line, stop, canceller);
}

bool standardInputIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

}  // namespace qv2::sys
