// Runs qv2-encoder-cli as a child process, the way an operator or a script does, and
// collects its standard output, standard error and exit status. Standard input comes from
// a text given by the test (empty: end of input at once).
//
// The child runs in a process group of its own with the default action for every signal,
// as a shell starts a foreground job: Ctrl-Z (SIGTSTP) then really stops it, whatever the
// test runner ignores.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace qv2::cli::testing {

struct CliResult {
    int exitStatus = -1;  // the exit code, or 128 + signal when it was killed by one
    std::string out;
    std::string err;
};

// Standard output and error both go into one pipe that the test holds, like `2>&1 | head`.
// Only `room` bytes fit into it: the child's next write blocks until the test reads the pipe
// (finish() does) or closes it (closeOutput(); the write then fails as on a closed pipe).
struct SharedOutputPipe {
    size_t room;
};

class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args, const std::string& input = "");
    CliProcess(const std::vector<std::string>& args, SharedOutputPipe pipe);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void signal(int signalNumber);
    // True once the child has stopped (SIGTSTP, SIGSTOP) within `limit`.
    bool waitUntilStopped(std::chrono::milliseconds limit);
    // Whether the child has a descriptor open on `path` (Linux /proc).
    bool holdsOpen(const std::string& path) const;
    void closeOutput();

    // Waits for the end (killing the child after `limit`) and returns what it printed; with
    // a shared pipe everything goes to `out`.
    CliResult finish(std::chrono::seconds limit = std::chrono::seconds(60));

private:
    void start(const std::vector<std::string>& args, int in, int out, int err);
    void readPipe(std::string& into, bool waitForEnd);

    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
    std::string inPath_;
    bool reaped_ = false;  // its end was taken while waiting for a stop
    int reapedStatus_ = 0;
    int pipe_ = -1;      // read end of the shared output pipe
    size_t filler_ = 0;  // bytes the test put into the pipe before the child's
};

// Runs to the end.
CliResult runCli(const std::vector<std::string>& args, const std::string& input = "");

}  // namespace qv2::cli::testing
