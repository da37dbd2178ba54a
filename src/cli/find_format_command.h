// `find-format RA|DEC`: the data-format assistant from the command line. The command is the
// operator's consent to the slow move and to trying formats; it runs a FormatSearch over the
// session's monitor readings on the main thread, prints the ranking (text, or one JSON object
// per candidate, best first), and leaves the best format written only with --apply.
#pragma once

#include "cli/command_context.h"

namespace qv2::cli {

// The exit status: kExitOk when every candidate was read and the original (or with --apply
// the best) format is in the controller.
int runFindFormat(CommandContext& context);

}  // namespace qv2::cli
