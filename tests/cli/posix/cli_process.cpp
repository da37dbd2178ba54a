/*
 * Runs the command-line tool as a child process for tests, wiring its standard input, output and
 * error either to temporary files or to one pipe that the test holds. The constructors prepare the
 * descriptors and call start, which forks and execs the program in a process group of its own with
 * default signal handling. finish waits under a deadline, draining the pipe as it goes, then reads
 * the files or drains the rest of the pipe. waitUntilStopped may reap a child that ended,
 * recording that in reaped_ and reapedStatus_ so that finish and the destructor do not wait again.
 */
#include "cli/posix/cli_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace qv2::cli::testing {

namespace {

// `--port sim` keeps what it stores in the user's state folder: the programs these tests run
// get a scratch one, so that they neither see nor change the settings of the person running
// the tests. A test that needs its own sets XDG_STATE_HOME itself for the time it runs.
class ScratchStateHome {
public:
    // If mkdtemp fails, the environment is left as it is and folder_ stays empty, so the
    // destructor removes nothing; otherwise every child started later inherits the new
    // XDG_STATE_HOME.
    ScratchStateHome() {
        char folder[] = "/tmp/qv2-cli-state-XXXXXX";
        if (::mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        ::setenv("XDG_STATE_HOME", folder, 1);
    }
    ~ScratchStateHome() {
        if (folder_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchStateHome(const ScratchStateHome&) = delete;
    ScratchStateHome& operator=(const ScratchStateHome&) = delete;

private:
    std::string folder_;
};

// A namespace-scope object, built before main runs and destroyed at program exit, so every test in
// this program runs its children against the scratch folder.
const ScratchStateHome scratchStateHome;

// Returns an empty path if mkstemp fails; the loop resumes partial writes where they ended, and a
// failed write leaves the file short without any report.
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

int exitStatusOf(int status) {
    // A child ended by a signal maps to 128 plus its number, as shells report it: SIGKILL (9)
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const std::string& input)
    : outPath_(makeTempFile("")), errPath_(makeTempFile("")), inPath_(makeTempFile(input)) {
    // The parent's descriptors carry O_CLOEXEC, but dup2 in the child makes copies without it, so
    // only the three standard streams survive exec.
    const int in = ::open(inPath_.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(outPath_.c_str(), O_WRONLY | O_CLOEXEC);
    const int err = ::open(errPath_.c_str(), O_WRONLY | O_CLOEXEC);
    start(args, in, out, err);
    ::close(in);
    ::close(out);
    ::close(err);
}

CliProcess::CliProcess(const std::vector<std::string>& args, SharedOutputPipe pipe)
    : inPath_(makeTempFile("")) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return;
    }
    // The smallest pipe the kernel makes: one page, filled so that `room` bytes are left.
    const int capacity = ::fcntl(ends[1], F_SETPIPE_SZ, 1);
    if (capacity <= 0 || size_t(capacity) < pipe.room) {
        ADD_FAILURE() << "pipe capacity " << capacity;
    } else {
        // With a 4096-byte pipe and room 80, this writes 4016 filler bytes, so the child's writes
        // block after 80 bytes until the test reads.
        const std::string filler(size_t(capacity) - pipe.room, '.');
        if (::write(ends[1], filler.data(), filler.size()) != ssize_t(filler.size()))
            ADD_FAILURE() << "filler";
        filler_ = filler.size();
    }
    pipe_ = ends[0];
    const int in = ::open(inPath_.c_str(), O_RDONLY | O_CLOEXEC);
    start(args, in, ends[1], ends[1]);
    ::close(in);
    ::close(ends[1]);
}

void CliProcess::start(const std::vector<std::string>& args, int in, int out, int err) {
    // Everything the child needs is made before fork: after it, in a process with threads,
    // only async-signal-safe calls are allowed until exec.
    std::vector<std::string> argvText;
    // The same path is argv[0] and the file that execv runs, so no PATH search takes place.
    argvText.push_back(QV2_CLI_PATH);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset(&defaultAction.sa_mask);
        // Dispositions inherited from the test runner are reset for every signal (the calls for
        // SIGKILL and SIGSTOP simply fail), and the mask is emptied, because ignored signals and a
        // blocked mask both survive exec.
        for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaultAction, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent repeats setpgid so that the group exists before start returns, whichever process
    // runs first.
    if (pid_ > 0) ::setpgid(pid_, pid_);
}

CliProcess::~CliProcess() {
    // A child that is still running is killed and reaped here, so no zombie outlives the object.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    closeOutput();
    if (!outPath_.empty()) ::unlink(outPath_.c_str());
    if (!errPath_.empty()) ::unlink(errPath_.c_str());
    ::unlink(inPath_.c_str());
}

void CliProcess::signal(int signalNumber) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, signalNumber);
}

bool CliProcess::waitUntilStopped(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && !reaped_ && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Polls every 2 ms; WUNTRACED makes waitpid report a stop as well as an end, and a stop is
        // reported without being reaped, so finish still waits for the real end.
        const pid_t got = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
        if (got == pid_ && WIFSTOPPED(status)) return true;
        if (got == pid_) {  // it ended instead
            reaped_ = true;
            reapedStatus_ = status;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool CliProcess::holdsOpen(const std::string& path) const {
    const std::string folder = "/proc/" + std::to_string(pid_) + "/fd";
    DIR* descriptors = ::opendir(folder.c_str());
    if (descriptors == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        char target[PATH_MAX];
        const std::string link = folder + "/" + entry->d_name;
        // readlink does not terminate its result, so the length sets the string's size; entries
        // such as "." and ".." fail and yield an empty name.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        // A terminal whose other side has gone shows as "/dev/pts/N (deleted)".
        const std::string name(target, length > 0 ? size_t(length) : 0);
        if (name == path || name == path + " (deleted)") found = true;
    }
    ::closedir(descriptors);
    return found;
}

void CliProcess::closeOutput() {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
}

void CliProcess::readPipe(std::string& into, bool waitForEnd) {
    if (pipe_ < 0) return;
    for (;;) {
        pollfd entry{pipe_, POLLIN, 0};
        // Without waitForEnd, poll returns at once and only what is already buffered is taken;
        // with it, each wait lasts up to one second, and the loop ends at end of file, on a read
        // error or after a silent second.
        if (::poll(&entry, 1, waitForEnd ? 1000 : 0) <= 0) return;
        char bytes[4096];
        const ssize_t got = ::read(pipe_, bytes, sizeof bytes);
        if (got <= 0) return;
        size_t skip = 0;
        // The filler comes out first and may span several reads: with 4016 filler bytes and a
        // 4096-byte read, the first read drops 4016 and keeps 80.
        if (filler_ > 0) {
            skip = std::min(filler_, size_t(got));
            filler_ -= skip;
        }
        into.append(bytes + skip, size_t(got) - skip);
    }
}

CliResult CliProcess::finish(std::chrono::seconds limit) {
    CliResult result;
    if (pid_ <= 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Starting from reapedStatus_ lets a child already reaped in waitUntilStopped give its
    // recorded status without another waitpid.
    int status = reapedStatus_;
    while (!reaped_ && ::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);  // a stopped child dies as well
            ::waitpid(pid_, &status, 0);
            break;
        }
        // Reading while waiting keeps a child that writes more than the pipe's room from blocking
        // until the deadline kills it.
        readPipe(result.out, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Clearing pid_ keeps signal and the destructor from acting on a reaped id that the system may
    // give to another process.
    pid_ = -1;
    result.exitStatus = exitStatusOf(status);
    if (pipe_ >= 0) {
        readPipe(result.out, true);
    } else if (!outPath_.empty()) {
        result.out = readFile(outPath_);
        result.err = readFile(errPath_);
    }
    return result;
}

CliResult runCli(const std::vector<std::string>& args, const std::string& input) {
    // The process object is destroyed on return, which removes the temporary files only after
    // finish has read them.
    CliProcess process(args, input);
    return process.finish();
}

}  // namespace qv2::cli::testing
