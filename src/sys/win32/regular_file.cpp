// Reading opens the path itself, never what a reparse point (a symbolic link or junction)
// points to, and looks at what it opened before reading a byte: only a file on a disk that
// is no directory and no reparse point is read. Opening does not block on pipes (a busy pipe
// is refused at once) and devices are never read.
// Replacing writes a temporary file that is created new (CREATE_NEW fails on any name that
// exists, a planted link included) under a name of this process's own, and moves it over
// the path; MoveFileExW replaces a link at the path rather than writing through it.
#include "sys/regular_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "sys/win32/wide_text.h"

namespace qv2::sys {
namespace {

constexpr int kTemporaryNameTries = 100;

std::string failure(const std::string& action, const std::string& path, DWORD error) {
    return "cannot " + action + " " + path + ": " + systemErrorText(error);
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    bool close() {
        if (!valid()) return true;
        const bool closed = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

}  // namespace

FileReadResult readRegularFile(const std::string& path, size_t maxBytes, std::string& contents,
                               std::string& error) {
    contents.clear();
    error.clear();
    std::wstring wide;
    if (!toWide(path, wide) || wide.empty()) {
        error = "cannot read " + path + ": the name is not valid";
        return FileReadResult::Failed;
    }
    // Backup semantics opens a directory too, so that it can be told apart from a failure.
    const Handle file(::CreateFileW(
        wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            error = path + " does not exist";
            return FileReadResult::Missing;
        }
        if (code == ERROR_PIPE_BUSY) {
            error = path + " is not a regular file";
            return FileReadResult::NotRegular;
        }
        error = failure("read", path, code);
        return FileReadResult::Failed;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        error = path + " is not a regular file";
        return FileReadResult::NotRegular;
    }
    const uint64_t size = (uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (size > maxBytes) {
        error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
        return FileReadResult::TooLarge;
    }
    // One byte more than allowed, to see a file that grew after its size was taken.
    std::string text(static_cast<size_t>(size) + 1, '\0');
    size_t have = 0;
    while (have < text.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(text.size() - have, MAXDWORD));
        if (!::ReadFile(file.get(), text.data() + have, want, &got, nullptr)) {
            error = failure("read", path, ::GetLastError());
            return FileReadResult::Failed;
        }
        if (got == 0) break;
        have += got;
    }
    if (have > maxBytes) {
        error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
        return FileReadResult::TooLarge;
    }
    text.resize(have);
    contents = std::move(text);
    return FileReadResult::Ok;
}

bool replaceFile(const std::string& path, std::string_view contents, std::string& error) {
    error.clear();
    std::wstring target;
    if (!toWide(path, target) || target.empty()) {
        error = "cannot write " + path + ": the name is not valid";
        return false;
    }
    const size_t separator = target.find_last_of(L"\\/:");
    const std::wstring folder = separator == std::wstring::npos ? L"" : target.substr(0, separator + 1);
    const std::wstring name = separator == std::wstring::npos ? target : target.substr(separator + 1);

    static std::atomic<unsigned> lastTemporary{0};
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < kTemporaryNameTries && created == INVALID_HANDLE_VALUE; ++tries) {
        wchar_t suffix[48];
        std::swprintf(suffix, 48, L".tmp-%lx-%x", ::GetCurrentProcessId(), ++lastTemporary);
        temporary = folder + L"." + name + suffix;
        created = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS &&
            ::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (created == INVALID_HANDLE_VALUE) {
        error = failure("write", path, ::GetLastError());
        return false;
    }
    Handle file(created);
    const auto giveUp = [&](DWORD code) {
        file.close();
        ::DeleteFileW(temporary.c_str());
        error = failure("write", path, code);
        return false;
    };
    size_t done = 0;
    while (done < contents.size()) {
        DWORD wrote = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(contents.size() - done, MAXDWORD));
        if (!::WriteFile(file.get(), contents.data() + done, want, &wrote, nullptr))
            return giveUp(::GetLastError());
        done += wrote;
    }
    if (!::FlushFileBuffers(file.get())) return giveUp(::GetLastError());
    if (!file.close()) return giveUp(::GetLastError());
    if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return giveUp(::GetLastError());
    return true;
}

}  // namespace qv2::sys
