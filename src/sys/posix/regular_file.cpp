// stat() before open() keeps devices and FIFOs from being opened at all; the open itself is
// non-blocking and gets no controlling terminal, and fstat() on the descriptor settles what was
// really opened if the path changed in between. The reading stops one byte past the cap, so
// a file that grows, or one that reports no size (/proc), is still refused.
//
// A replacement goes to PATH.XXXXXX made by mkostemp (O_CREAT | O_EXCL: never through an
// existing name or link, mode 0600 while it is written), gets the mode of the file it
// replaces, is synced, and is renamed over PATH; the folder is synced so that the rename
// survives a crash.
#include "sys/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace qv2::sys {
namespace {

std::string reasonOf(int error) {
    return std::generic_category().message(error);
}

// 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        contents.remove_prefix(size_t(n));
    }
    return 0;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

FileReadResult refuse(FileReadResult result, std::string message, std::string& error) {
    error = std::move(message);
    return result;
}

}  // namespace

FileReadResult readRegularFile(const std::string& path, size_t maxBytes, std::string& contents,
                               std::string& error) {
    contents.clear();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int failure = errno;
        if (failure == ENOENT) return refuse(FileReadResult::Missing, path + " does not exist", error);
        return refuse(FileReadResult::Failed, "cannot read " + path + ": " + reasonOf(failure), error);
    }
    if (!S_ISREG(info.st_mode))
        return refuse(FileReadResult::NotRegular, path + " is not a regular file", error);

    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int failure = errno;
        if (failure == ENOENT) return refuse(FileReadResult::Missing, path + " does not exist", error);
        return refuse(FileReadResult::Failed, "cannot read " + path + ": " + reasonOf(failure), error);
    }
    const std::string tooLarge = path + " is larger than " + std::to_string(maxBytes) + " bytes";
    FileReadResult result = FileReadResult::Ok;
    if (::fstat(fd, &info) != 0) {
        result = refuse(FileReadResult::Failed, "cannot read " + path + ": " + reasonOf(errno), error);
    } else if (!S_ISREG(info.st_mode)) {
        result = refuse(FileReadResult::NotRegular, path + " is not a regular file", error);
    } else if (uint64_t(info.st_size) > maxBytes) {
        result = refuse(FileReadResult::TooLarge, tooLarge, error);
    } else {
        std::vector<char> buffer(maxBytes + 1);
        size_t total = 0;
        while (total < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result =
                    refuse(FileReadResult::Failed, "cannot read " + path + ": " + reasonOf(errno), error);
                break;
            }
            if (n == 0) break;
            total += size_t(n);
        }
        if (result == FileReadResult::Ok && total > maxBytes)
            result = refuse(FileReadResult::TooLarge, tooLarge, error);
        if (result == FileReadResult::Ok) contents.assign(buffer.data(), total);
    }
    ::close(fd);
    return result;
}

bool replaceFile(const std::string& path, std::string_view contents, std::string& error) {
    std::vector<char> temporary(path.begin(), path.end());
    for (const char c : std::string_view(".XXXXXX")) temporary.push_back(c);
    temporary.push_back('\0');
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write " + path + ": " + reasonOf(errno);
        return false;
    }
    struct stat replaced {};
    if (::stat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        ::fchmod(fd, replaced.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));

    int failure = writeAll(fd, contents);
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temporary.data(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temporary.data());
        error = "cannot write " + path + ": " + reasonOf(failure);
        return false;
    }
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

}  // namespace qv2::sys
