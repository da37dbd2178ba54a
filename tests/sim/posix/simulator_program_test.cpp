// The qv4-simulator program as a user runs it: options, the device path on standard output,
// a controller that answers on it, and a clean end on SIGTERM.

#include <gtest/gtest.h>

#ifdef QV2_SIMULATOR_PATH

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qv2::sim {
namespace {

using namespace std::chrono_literals;

// The program with its standard output on a pipe and its standard error discarded.
class SimulatorProcess {
public:
    explicit SimulatorProcess(const std::vector<std::string>& args) {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
        out_ = pipeEnds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv{const_cast<char*>(QV2_SIMULATOR_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, QV2_SIMULATOR_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
    }
    ~SimulatorProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Standard output up to the first line end (or its end), waiting at most `limit`.
    std::string readLine(std::chrono::milliseconds limit = 5s) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{out_, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) continue;
            if (::read(out_, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

    // ThreadSanitizer holds back a signal that comes in the first moments of a program and
    // may never hand it on; a program that has settled gets it.
    void signalOnceSettled(int number) {
        std::this_thread::sleep_for(100ms);
        ::kill(pid_, number);
    }

    // The exit status; 128 + the signal when a signal ended it; -1 when it did not end within
    // `limit` (it is killed then).
    int exitStatus(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(5ms);
        }
        pid_ = -1;
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

TEST(SimulatorProgram, HelpAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
    };
    const Case cases[] = {
        {{"--help"}, 0}, {{"--version"}, 0},           {{"--no-such-option"}, 2}, {{"--withhold", "256"}, 2},
        {{"--slow"}, 2}, {{"--vanish-after", "0"}, 2},
        {{"--baud", "0"}, 2},
        {{"--baud", "9600x"}, 2},
        {{"--reply-delay", "-1"}, 2},
        {{"--noisy-bit", "ra:3"}, 2},
        {{"--noisy-bit", "az:3:0.5"}, 2},
        {{"--noisy-bit", "dec:95:0.5"}, 2},
        {{"--noisy-bit", "dec:3:1.5"}, 2},
        {{"--noisy-bit", "dec:3:0.5:1"}, 2},
        {{"--reversed-encoder", "az"}, 2},
        {{"--slipping-encoder", "ra"}, 2},
        {{"--slipping-encoder", "ra:-0.1"}, 2},
        {{"--slipping-encoder", "ra:0.1:fast"}, 2},
        {{"--seed", "-1"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        SimulatorProcess program(c.args);
        const std::string firstLine = program.readLine();
        EXPECT_EQ(program.exitStatus(), c.exitStatus);
        if (c.args.front() == "--help") {
            EXPECT_EQ(firstLine.rfind("Usage: qv4-simulator", 0), 0u) << firstLine;
        }
    }
}

TEST(SimulatorProgram, ServesAControllerUntilSigterm) {
    SimulatorProcess program({});
    const std::string device = program.readLine();
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;

    // The identification request gets the controller's answer.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    const uint8_t identify[] = {0xAA, 0x01, 0x01};
    ASSERT_EQ(::write(fd, identify, sizeof identify), ssize_t(sizeof identify));
    std::vector<uint8_t> reply;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (reply.size() < 7 && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        uint8_t bytes[16];
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got > 0) reply.insert(reply.end(), bytes, bytes + got);
    }
    ::close(fd);
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[0], 0x55);
    EXPECT_EQ(reply[1], 5);
    EXPECT_EQ(reply[2], 1);

    program.signalOnceSettled(SIGTERM);
    EXPECT_EQ(program.exitStatus(), 0);
}

// Opens `device` raw at `baud`; -1 on failure.
int openRaw(const std::string& device, speed_t baud) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::cfsetispeed(&raw, baud);
    ::cfsetospeed(&raw, baud);
    ::tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

// Sends [122, 1] and returns the 11-byte reply (shorter on time-out) and how long it took.
std::vector<uint8_t> readEncoders(int fd, std::chrono::duration<double>& took) {
    const auto start = std::chrono::steady_clock::now();
    const uint8_t request[] = {0xAA, 0x02, 122, 1};
    std::vector<uint8_t> reply;
    if (::write(fd, request, sizeof request) != ssize_t(sizeof request)) return reply;
    const auto deadline = start + 5s;
    while (reply.size() < 11 && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        uint8_t bytes[16];
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got > 0) reply.insert(reply.end(), bytes, bytes + got);
    }
    took = std::chrono::steady_clock::now() - start;
    return reply;
}

TEST(SimulatorProgram, PacesAtTheGivenRateAndShowsEncoderFaults) {
    SimulatorProcess plain({});
    SimulatorProcess faulty({"--baud", "1200", "--reply-delay", "5", "--noisy-bit", "ra:0:1", "--reversed-encoder",
                             "dec", "--seed", "9"});
    const std::string plainDevice = plain.readLine();
    const std::string faultyDevice = faulty.readLine();
    ASSERT_EQ(plainDevice.rfind("/dev/pts/", 0), 0u) << plainDevice;
    ASSERT_EQ(faultyDevice.rfind("/dev/pts/", 0), 0u) << faultyDevice;
    // The client sets 115200; the simulator keeps to the 1200 it was given.
    const int plainFd = openRaw(plainDevice, B115200);
    const int faultyFd = openRaw(faultyDevice, B115200);
    ASSERT_GE(plainFd, 0);
    ASSERT_GE(faultyFd, 0);
    std::chrono::duration<double> plainTook{};
    std::chrono::duration<double> faultyTook{};
    const std::vector<uint8_t> clean = readEncoders(plainFd, plainTook);
    const std::vector<uint8_t> noisy = readEncoders(faultyFd, faultyTook);
    ::close(plainFd);
    ::close(faultyFd);
    ASSERT_EQ(clean.size(), 11u);
    ASSERT_EQ(noisy.size(), 11u);
    // (4 + 11) bytes of 10 bits at 1200 baud, and 5 ms.
    EXPECT_GE(faultyTook.count(), 0.130);
    EXPECT_LT(plainTook.count(), 0.100);
    // The default RA encoder is Gray coded: its last bit flipped turns the lowest count bit.
    EXPECT_EQ(noisy[3], clean[3] ^ 1);
    EXPECT_EQ(std::vector<uint8_t>(noisy.begin() + 4, noisy.begin() + 7),
              std::vector<uint8_t>(clean.begin() + 4, clean.begin() + 7));
    // A reversed encoder keeps its zero: at rest, where it started, Dec reads as before.
    EXPECT_EQ(std::vector<uint8_t>(noisy.begin() + 7, noisy.end()), std::vector<uint8_t>(clean.begin() + 7, clean.end()));

    plain.signalOnceSettled(SIGTERM);
    faulty.signalOnceSettled(SIGTERM);
    EXPECT_EQ(plain.exitStatus(), 0);
    EXPECT_EQ(faulty.exitStatus(), 0);
}

// A FIFO as the settings file used to hang the start (the open waits for a writer), and the
// program then did not even end on SIGTERM.
TEST(SimulatorProgram, RefusesAFifoAsSettingsFileAtOnceAndStillEndsOnSigtermWithAFile) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("qv2_sim_program_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    SimulatorProcess refused({"--settings", fifo});
    refused.signalOnceSettled(SIGTERM);
    EXPECT_EQ(refused.exitStatus(2s), 1);

    SimulatorProcess serving({"--settings", (dir / "controller.txt").string()});
    EXPECT_EQ(serving.readLine().rfind("/dev/pts/", 0), 0u);
    serving.signalOnceSettled(SIGTERM);
    EXPECT_EQ(serving.exitStatus(), 0);
    std::filesystem::remove_all(dir);
}

// A --link path that exists is never taken over: not a second simulator's link, not a
// stale one, not a file. The program ends with status 1 and leaves the path as it was.
TEST(SimulatorProgram, RefusesALinkPathThatExists) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv2-sim-link-test";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    const std::string link = (folder / "qv4").string();

    SimulatorProcess first({"--link", link});
    const std::string device = first.readLine();
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
    ASSERT_EQ(std::filesystem::read_symlink(link), device);

    const std::string stale = (folder / "stale").string();
    std::filesystem::create_symlink(folder / "gone", stale);
    const std::string file = (folder / "file").string();
    std::ofstream(file) << "keep";
    for (const std::string& taken : {link, stale, file}) {
        SCOPED_TRACE(taken);
        SimulatorProcess second({"--link", taken});
        EXPECT_EQ(second.exitStatus(), 1);
    }
    EXPECT_EQ(std::filesystem::read_symlink(link), device) << "the first simulator's link was taken over";
    EXPECT_EQ(std::filesystem::read_symlink(stale), folder / "gone");
    EXPECT_EQ(std::filesystem::file_size(file), 4u);

    first.signalOnceSettled(SIGTERM);
    EXPECT_EQ(first.exitStatus(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "removed at the end";
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace qv2::sim

#endif  // QV2_SIMULATOR_PATH
