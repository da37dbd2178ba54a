// Why a command of qv2-encoder-cli failed: its exit status and, with --json, the one JSON
// object a failure prints on standard output,
//
//   {"error": NAME, "status": TEXT, "detail": TEXT, "exit_status": N}
//
// NAME is a stable word for scripts (cannot_open, no_answer, unknown_device, not_supported,
// communication_error, positioning_cancelled, interrupted, usage, failed); TEXT is the status
// text as standard error shows it (the link's own, or the tool's sentence); detail is there
// when there is more to say (why a port could not be opened). Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "cli/json_writer.h"

namespace qv2::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // any failure without a status of its own below
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCannotOpen = 3;
inline constexpr int kExitNoAnswer = 4;
inline constexpr int kExitNotSupported = 5;
inline constexpr int kExitCommunication = 6;
inline constexpr int kExitCancelled = 7;      // positioning cancelled, the mount stopped
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

struct FailureNote {
    const char* error = nullptr;  // null: nothing noted
    int exitStatus = kExitFailed;
    std::string status;
    std::string detail;
};

// The note for one of the link's error statuses; error is null for any other code.
FailureNote failureOfLinkStatus(int32_t statusCode);
// The stable error name of an exit status other than 0.
const char* errorNameOf(int exitStatus);

// A command's outcome made final: a general failure (1) takes the status of what `note` says
// caused it; with `json`, any failure prints its object on `out` (with "line" when `line` is
// not 0, for a session). `interruptReason` is what ended the program on a request to end.
int finishOutcome(int status, const FailureNote& note, bool json, std::FILE* out, long line = 0,
                  const char* interruptReason = "");

}  // namespace qv2::cli
