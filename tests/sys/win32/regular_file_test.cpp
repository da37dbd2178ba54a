// Reading and replacing small files on Windows when someone else may control the path: a
// pipe, a device, a folder, a symbolic link, a file that is too large, a replace that fails.
#include "sys/regular_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace qv2::sys {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr size_t kLimit = 64 * 1024;

class RegularFileTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return scratch_.path(name); }
    static void write(const std::string& path, const std::string& contents) {
        testing::ScratchFolder::write(path, contents);
    }
    static std::string contentsOf(const std::string& path) {
        return testing::ScratchFolder::contentsOf(path);
    }
    std::vector<std::string> names() const { return scratch_.names(); }
    // A symbolic link at `link` to `target`; false when none was made (Wine 8 reports success
    // and makes nothing).
    static bool makeLink(const std::string& link, const std::string& target) {
        const std::wstring from = fs::path(link).wstring();
        const std::wstring to = fs::path(target).wstring();
        ::CreateSymbolicLinkW(from.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
        return fs::is_symlink(fs::symlink_status(link));
    }

    testing::ScratchFolder scratch_{"qv2-regular-file-" + std::to_string(::GetCurrentProcessId())};
    const fs::path& folder_ = scratch_.folder();
};

TEST_F(RegularFileTest, ReadsOnlyARegularFileWithinTheLimitAndNeverBlocks) {
    write(path("settings.txt"), "ra.flags=2\n");
    write(path("exactly.txt"), std::string(kLimit, 'x'));
    write(path("large.txt"), std::string(kLimit + 1, 'x'));
    // A pipe that waits for a client: opening it connects at once, and nothing is read.
    const std::wstring pipeName =
        L"\\\\.\\pipe\\qv2-regular-file-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE pipe =
        ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);

    struct Case {
        std::string path;
        FileReadResult result;
        size_t size;
    };
    const Case cases[] = {
        {path("settings.txt"), FileReadResult::Ok, 11},
        {path("exactly.txt"), FileReadResult::Ok, kLimit},
        {path("large.txt"), FileReadResult::TooLarge, 0},
        {path("absent.txt"), FileReadResult::Missing, 0},
        {path("absent-folder\\settings.txt"), FileReadResult::Missing, 0},
        {folder_.string(), FileReadResult::NotRegular, 0},
        {std::string(pipeName.begin(), pipeName.end()), FileReadResult::NotRegular, 0},
        {"NUL", FileReadResult::NotRegular, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string contents = "stale";
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readRegularFile(c.path, kLimit, contents, error), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_EQ(contents.size(), c.size);
        if (c.result != FileReadResult::Ok) {
            EXPECT_NE(error.find(c.path), std::string::npos) << error;
        }
    }
    ::CloseHandle(pipe);
}

TEST_F(RegularFileTest, ReplaceWritesTheWholeFileAndLeavesNoTemporaryFile) {
    const std::string file = path("settings.txt");
    write(file, "old\n");
    std::string error;
    ASSERT_TRUE(replaceFile(file, "new contents\n", error)) << error;
    EXPECT_EQ(contentsOf(file), "new contents\n");
    ASSERT_TRUE(replaceFile(path("fresh.txt"), "", error)) << error;  // also creates a file
    EXPECT_EQ(names(), (std::vector<std::string>{"fresh.txt", "settings.txt"}));
}

// A symbolic link is a reparse point: never read, and replaced as a name when it is planted
// at the path, so that the file it points to is never written.
TEST_F(RegularFileTest, ReparsePointsAreNeverFollowed) {
    const std::string target = path("target.txt");
    write(target, "someone else's\n");
    if (!makeLink(path("settings.txt"), target)) GTEST_SKIP() << "this system makes no symbolic links";
    std::string contents;
    std::string error;
    EXPECT_EQ(readRegularFile(path("settings.txt"), kLimit, contents, error), FileReadResult::NotRegular);
    ASSERT_TRUE(replaceFile(path("settings.txt"), "ours\n", error)) << error;
    EXPECT_EQ(contentsOf(target), "someone else's\n");
    EXPECT_EQ(contentsOf(path("settings.txt")), "ours\n");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path("settings.txt"))));
}

TEST_F(RegularFileTest, FailedReplaceLeavesTheOldStateAndNoTemporaryFile) {
    fs::create_directories(folder_ / "taken");
    write(path("taken\\inside.txt"), "kept\n");
    const std::string cases[] = {
        path("taken"),                     // a folder cannot be replaced by a file
        path("missing-folder\\settings"),  // nowhere to write the temporary file
    };
    for (const std::string& target : cases) {
        SCOPED_TRACE(target);
        std::string error;
        EXPECT_FALSE(replaceFile(target, "new\n", error));
        EXPECT_NE(error.find(target), std::string::npos) << error;
        EXPECT_EQ(names(), std::vector<std::string>{"taken"});
        EXPECT_EQ(contentsOf(path("taken\\inside.txt")), "kept\n");
    }
}

}  // namespace
}  // namespace qv2::sys
