/*
 * Turns a command's failure into its final exit status and, with --json, the object scripts read.
 * failureOfLinkStatus turns the link's error statuses into a note. finishOutcome lets that note
 * sharpen a general failure and fill the object, and falls back on errorNameOf and fixed sentences
 * when the note does not explain the status.
 */
#include "cli/failure_report.h"

#include <cstdio>

#include "model/status.h"

namespace qv2::cli {

FailureNote failureOfLinkStatus(int32_t statusCode) {
    FailureNote note;
    // Only the link's connection and line errors get a note. Any other code returns the default,
    // whose null name means nothing noted, with no status text.
    switch (static_cast<StatusCode>(statusCode)) {
        case StatusCode::ErrorCannotOpenPort:
            note.error = "cannot_open";
            note.exitStatus = kExitCannotOpen;
            break;
        case StatusCode::ErrorCannotConnect:
            note.error = "no_answer";
            note.exitStatus = kExitNoAnswer;
            break;
        case StatusCode::ErrorUnknownDevice:
            note.error = "unknown_device";
            note.exitStatus = kExitNotSupported;
            break;
        case StatusCode::ErrorNotSupportedDevice:
            note.error = "not_supported";
            note.exitStatus = kExitNotSupported;
            break;
        case StatusCode::ErrorCommunication:
            note.error = "communication_error";
            note.exitStatus = kExitCommunication;
            break;
        case StatusCode::ErrorAlreadyConnected:
        case StatusCode::ErrorNotConnectedYet:
            note.error = "failed";
            note.exitStatus = kExitFailed;
            break;
        default:
            return note;
    }
    // The text is copied only when statusText has one for the code; otherwise status stays empty.
    if (const char* text = statusText(statusCode)) note.status = text;
    return note;
}

const char* errorNameOf(int exitStatus) {
    switch (exitStatus) {
        case kExitUsage:
            return "usage";
        case kExitCannotOpen:
            return "cannot_open";
        case kExitNoAnswer:
            return "no_answer";
        case kExitNotSupported:
            return "not_supported";
        case kExitCommunication:
            return "communication_error";
        case kExitCancelled:
            return "positioning_cancelled";
        default:
            // A status above 128 is 128 plus a signal, as kExitInterrupted (130) is. Every other
            // unlisted status, 1 included, counts as a general failure.
            return exitStatus > 128 ? "interrupted" : "failed";
    }
}

int finishOutcome(int status, const FailureNote& note, bool json, std::FILE* out, long line,
                  const char* interruptReason) {
    if (status == kExitOk) return status;
    // Only a general failure is replaced. Status 1 with the note for ErrorCannotConnect becomes 4,
    // while a status such as 7 keeps its own even when a note is set.
    if (status == kExitFailed && note.error != nullptr) status = note.exitStatus;
    if (!json) return status;
    const char* name = errorNameOf(status);
    std::string text;
    if (status > 128) {
        text = interruptReason != nullptr && *interruptReason != '\0' ? interruptReason : "interrupted";
    } else if (note.error != nullptr && note.exitStatus == status) {
        name = note.error;
        text = note.status;
    } else if (status == kExitNoAnswer) {
        text = "the controller did not answer in time";
    } else {
        text = "the command failed; standard error says why";
    }
    JsonObject object;
    object.field("error", name).field("status", text);
    if (note.error != nullptr && note.exitStatus == status && !note.detail.empty())
        object.field("detail", note.detail);
    if (line != 0) object.field("line", int64_t(line));
    object.field("exit_status", int32_t(status));
    std::fprintf(out, "%s\n", object.text().c_str());
    return status;
}

}  // namespace qv2::cli
