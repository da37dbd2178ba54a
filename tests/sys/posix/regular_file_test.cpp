// Reading and replacing small files when someone else may control the path: a FIFO, a
// device, a file that is too large, a symbolic link planted where the old code wrote its
// temporary file, a disk that is full.
#include "sys/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace qv2::sys {
namespace {

namespace fs = std::filesystem;
constexpr size_t kLimit = 64 * 1024;

class RegularFile : public ::testing::Test {
protected:
    std::string path(const char* name) const { return scratch_.path(name); }
    static void write(const std::string& path, const std::string& contents) {
        testing::ScratchFolder::write(path, contents);
    }
    static std::string contentsOf(const std::string& path) {
        return testing::ScratchFolder::contentsOf(path);
    }
    std::vector<std::string> names() const { return scratch_.names(); }

    testing::ScratchFolder scratch_{"qv2_regular_file_" + std::to_string(::getpid())};
    const fs::path& dir_ = scratch_.folder();
};

TEST_F(RegularFile, ReadsOnlyARegularFileWithinTheLimitAndNeverBlocks) {
    write(path("settings.txt"), "ra.flags=2\n");
    write(path("exactly.txt"), std::string(kLimit, 'x'));
    write(path("large.txt"), std::string(kLimit + 1, 'x'));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_symlink(path("settings.txt"), path("link"));

    struct Case {
        std::string path;
        FileReadResult result;
        size_t size;
    };
    const Case cases[] = {
        {path("settings.txt"), FileReadResult::Ok, 11},
        {path("link"), FileReadResult::Ok, 11},  // a link to a regular file is that file
        {path("exactly.txt"), FileReadResult::Ok, kLimit},
        {path("large.txt"), FileReadResult::TooLarge, 0},
        {path("absent.txt"), FileReadResult::Missing, 0},
        {path("fifo"), FileReadResult::NotRegular, 0},  // no writer: an open would block
        {"/dev/zero", FileReadResult::NotRegular, 0},   // never ends
        {dir_.string(), FileReadResult::NotRegular, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string contents = "left over";
        std::string error;
        auto reading =
            std::async(std::launch::async, [&] { return readRegularFile(c.path, kLimit, contents, error); });
        if (reading.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            // Let a blocked open of the FIFO go, so that the test can end.
            const int writer = ::open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << "blocked";
        }
        EXPECT_EQ(reading.get(), c.result) << error;
        EXPECT_EQ(contents.size(), c.size);
        if (c.result != FileReadResult::Ok) {
            EXPECT_NE(error.find(c.path), std::string::npos) << error;
        }
    }
}

// The old code wrote FILE.tmp and renamed it: a link planted there made it write wherever
// the link pointed.
TEST_F(RegularFile, ReplaceNeverFollowsALinkPlantedAtTheOldTemporaryName) {
    const std::string target = path("victim");
    write(target, "precious");
    const std::string file = path("settings.txt");
    write(file, "old");
    fs::create_symlink(target, file + ".tmp");

    std::string error;
    ASSERT_TRUE(replaceFile(file, "new", error)) << error;
    EXPECT_EQ(contentsOf(file), "new");
    EXPECT_EQ(contentsOf(target), "precious");
    EXPECT_TRUE(fs::is_symlink(file + ".tmp"));
    EXPECT_EQ(fs::read_symlink(file + ".tmp"), target);
    EXPECT_EQ(names(), (std::vector<std::string>{"settings.txt", "settings.txt.tmp", "victim"}));
}

TEST_F(RegularFile, ReplaceKeepsTheModeOfTheFileItReplaces) {
    const std::string file = path("settings.txt");
    write(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string error;
    ASSERT_TRUE(replaceFile(file, "new", error)) << error;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(RegularFile, FailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
    // The rename fails: a folder stands at the path.
    const std::string folder = path("settings.txt");
    fs::create_directories(fs::path(folder) / "inside");
    std::string error;
    EXPECT_FALSE(replaceFile(folder, "new", error));
    EXPECT_NE(error.find(folder), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(fs::path(folder) / "inside"));
    EXPECT_EQ(names(), std::vector<std::string>{"settings.txt"});
    fs::remove_all(folder);

    // The write fails, as on a full disk: files may grow to 4 bytes only.
    const std::string file = path("settings.txt");
    write(file, "old");
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct sigaction ignore {
    }, previousAction{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previousAction);
    rlimit small = previous;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool replaced = replaceFile(file, "a text longer than four bytes", error);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(contentsOf(file), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"settings.txt"});

    // No folder to put the temporary file in.
    EXPECT_FALSE(replaceFile(path("absent/settings.txt"), "new", error));
    EXPECT_EQ(names(), std::vector<std::string>{"settings.txt"});
}

}  // namespace
}  // namespace qv2::sys
