// `backup FILE` and `restore FILE [--store]`: the controller's settings saved to a file, and
// put back from one. Run on the tool's main thread once the link is up (the dispatch in
// commands.cpp); restore never reads standard input: storing needs --store.
#pragma once

#include <string>

#include "cli/command_context.h"
#include "workbench/settings_file.h"

namespace qv2::cli {

// Reads and checks a settings file; false with `error` saying what is wrong (the file name
// included). Restore calls it before it connects, so that a bad file sends nothing.
bool loadSettingsFile(const std::string& path, workbench::SettingsSnapshot& snapshot, std::string& error);

int backupSettings(CommandContext& context);
int restoreSettings(CommandContext& context);

}  // namespace qv2::cli
