// Where a program keeps state of its own between runs (the command-line tool's simulator
// settings): POSIX $XDG_STATE_HOME/qv2-encoder, or ~/.local/state/qv2-encoder when that is
// not set or not an absolute path; Win32 %LOCALAPPDATA%\qv2-encoder. Main thread, at start.
#pragma once

#include <string>
#include <string_view>

namespace qv2::sys {

// The path of `fileName` in the state folder, the folder created (private to the user) when
// missing. Empty, with `error` set in words for the operator, when there is no such folder.
std::string userStateFile(std::string_view fileName, std::string& error);

}  // namespace qv2::sys
