/*
 * Maps port-opening results to failure reasons and builds the sentence shown to the operator,
 * taking the pieces that differ by platform (busy meaning, access advice, error wording) from
 * open_failure_words.h.
 */
#include "sys/open_failure.h"

#include "sys/open_failure_words.h"

namespace qv2::sys {

// Ok and Failed both leave the switch and share the final return of Failed.
OpenFailure openFailureOf(SerialPort::OpenResult result) {
    switch (result) {
        case SerialPort::OpenResult::NotFound:
            return OpenFailure::NotFound;
        case SerialPort::OpenResult::Busy:
            return OpenFailure::Busy;
        case SerialPort::OpenResult::AccessDenied:
            return OpenFailure::AccessDenied;
        case SerialPort::OpenResult::UnsupportedBaudRate:
            return OpenFailure::UnsupportedBaudRate;
        case SerialPort::OpenResult::NotATerminal:
            return OpenFailure::NotATerminal;
        case SerialPort::OpenResult::OwnTerminal:
            return OpenFailure::OwnTerminal;
        case SerialPort::OpenResult::Ok:
        case SerialPort::OpenResult::Failed:
            break;
    }
    return OpenFailure::Failed;
}

// The range check relies on NotFound and UnknownPort being the lowest and highest values, 1 and 8,
// so 0, 9 or -1 all read as Failed.
OpenFailure openFailureFromNumber(int32_t number) {
    if (number < int32_t(OpenFailure::NotFound) || number > int32_t(OpenFailure::UnknownPort))
        return OpenFailure::Failed;
    return static_cast<OpenFailure>(number);
}

std::string openFailureText(std::string_view path, OpenFailure reason, int systemError) {
    std::string text = "Cannot open ";
    // An empty path, as for UnknownPort, gives "Cannot open the port: ...".
    if (path.empty()) {
        text += "the port";
    } else {
        text += path;
    }
    text += ": ";
    switch (reason) {
        case OpenFailure::NotFound:
            text += "no such device. Is the adapter plugged in? The port list shows the ports present now.";
            break;
        case OpenFailure::Busy:
            text += busyReason();
            break;
        case OpenFailure::AccessDenied: {
            text += "permission denied.";
            // The advice is added after a space only when the platform has some, so the sentence
            // never ends in a stray blank.
            const std::string advice = accessDeniedAdvice(path);
            if (!advice.empty()) text += " " + advice;
            break;
        }
        case OpenFailure::UnsupportedBaudRate:
            text += "the port does not support the chosen baud rate.";
            break;
        case OpenFailure::NotATerminal:
            text += "it is not a serial device.";
            break;
        case OpenFailure::OwnTerminal:
            text += "it is the terminal this program runs in, not a serial port.";
            break;
        case OpenFailure::UnknownPort:
            text +=
                "no port of that number was chosen (its path is too long, or too many different "
                "ports have been used).";
            break;
        case OpenFailure::Failed:
            // A nonzero systemError is put in the system's words and closed with the full stop
            // errorNumberText() leaves off; 0 gets a generic sentence.
            text += systemError != 0 ? errorNumberText(systemError) + "." : "the system refused to open it.";
            break;
    }
    return text;
}

}  // namespace qv2::sys
