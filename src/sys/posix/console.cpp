/*
 * Reads one line from standard input a byte at a time, waiting in one poll() on the input and a
 * stop event so that a stop ends the wait at once, and tells whether standard input is a terminal.
 */
#include "sys/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qv2::sys {

ConsoleLineResult readConsoleLine(char* buffer, size_t size, Event& stop) {
    if (size == 0) return ConsoleLineResult::EndOfInput;
    size_t length = 0;
    bool anything = false;
    buffer[0] = '\0';
    for (;;) {
        pollfd entries[2] = {{STDIN_FILENO, POLLIN, 0}, {stop.pollHandle(), POLLIN, 0}};
        const int ready = ::poll(entries, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ConsoleLineResult::EndOfInput;
        }
        if ((entries[1].revents & POLLIN) != 0 && stop.consumeAfterPoll()) return ConsoleLineResult::Stopped;
        if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of input after some bytes still returns them as a Line; with nothing read it is
        // EndOfInput.
        if (got <= 0) return anything ? ConsoleLineResult::Line : ConsoleLineResult::EndOfInput;
        anything = true;
        if (c == '\n') return ConsoleLineResult::Line;
        // Bytes past size - 1 are read but dropped, so a long line is cut short yet still consumed
        // up to its newline.
        if (length + 1 < size) {
            buffer[length++] = c;
            buffer[length] = '\0';
        }
    }
}

bool standardInputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

}  // namespace qv2::sys
