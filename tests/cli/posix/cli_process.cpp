#include "cli/posix/cli_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace qv2::cli::testing {

namespace {

std::string makeTempFile(const std::string& contents) {
    char path[] = "/tmp/qv2-cli-test-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return {};
    size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    ::close(fd);
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const std::string& input)
    : outPath_(makeTempFile("")), errPath_(makeTempFile("")), inPath_(makeTempFile(input)) {
    // Everything the child needs is made before fork: after it, in a process with threads,
    // only async-signal-safe calls are allowed until exec.
    std::vector<std::string> argvText;
    argvText.push_back(QV2_CLI_PATH);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int in = ::open(inPath_.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(outPath_.c_str(), O_WRONLY | O_CLOEXEC);
    const int err = ::open(errPath_.c_str(), O_WRONLY | O_CLOEXEC);

    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
}

CliProcess::~CliProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::unlink(outPath_.c_str());
    ::unlink(errPath_.c_str());
    ::unlink(inPath_.c_str());
}

void CliProcess::signal(int signalNumber) {
    if (pid_ > 0) ::kill(pid_, signalNumber);
}

CliResult CliProcess::finish(std::chrono::seconds limit) {
    CliResult result;
    if (pid_ <= 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath_);
    result.err = readFile(errPath_);
    return result;
}

CliResult runCli(const std::vector<std::string>& args, const std::string& input) {
    CliProcess process(args, input);
    return process.finish();
}

}  // namespace qv2::cli::testing
