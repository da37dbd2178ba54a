// Runs a program as a child process in a console of its own with no window, its standard
// output and error in one pipe, and waits for its end: for Windows tests of whole programs.
#pragma once

#include <cstdint>
#include <string>

namespace qv2::testing {

struct ChildRun {
    bool started = false;
    uint32_t exitCode = ~0u;  // ~0 when it did not start or did not end in time
    std::string output;       // standard output and standard error, as they came
};

// `commandLine` holds the program (quoted where it has blanks) and its arguments.
ChildRun runChild(const std::wstring& commandLine, uint32_t timeoutMilliseconds = 30000);

}  // namespace qv2::testing
