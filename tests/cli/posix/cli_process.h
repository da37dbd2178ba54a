// Runs qv2-encoder-cli as a child process, the way an operator or a script does, and
// collects its standard output, standard error and exit status. Standard input comes from
// a text given by the test (empty: end of input at once).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qv2::cli::testing {

struct CliResult {
    int exitStatus = -1;  // the exit code, or 128 + signal when it was killed by one
    std::string out;
    std::string err;
};

class CliProcess {
public:
    CliProcess(const std::vector<std::string>& args, const std::string& input = "");
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void signal(int signalNumber);
    // Waits for the end (killing the child after `limit`) and returns what it printed.
    CliResult finish(std::chrono::seconds limit = std::chrono::seconds(60));

private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
    std::string inPath_;
};

// Runs to the end.
CliResult runCli(const std::vector<std::string>& args, const std::string& input = "");

}  // namespace qv2::cli::testing
