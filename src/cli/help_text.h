// The --help texts of qv2-encoder-cli: the program's, and one per command.
#pragma once

#include "cli/command_line.h"

namespace qv2::cli {

// CommandKind::None gives the program's help.
const char* helpText(CommandKind command);

}  // namespace qv2::cli
