#include "ui/win32/standard_streams.h"

#include <windows.h>

namespace qv2::ui::win32 {

namespace {

HANDLE streamHandle(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return handle;
    // Started from a console without redirection: the handles are not set up for a GUI
    // program, but the console can be joined.
    static const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != FALSE;
    if (!attached) return nullptr;
    static const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return console != INVALID_HANDLE_VALUE ? console : nullptr;
}

void write(DWORD which, std::string_view text) {
    HANDLE handle = streamHandle(which);
    if (handle == nullptr) return;
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written == 0)
            return;
        text.remove_prefix(written);
    }
}

}  // namespace

void writeStandardOutput(std::string_view text) {
    write(STD_OUTPUT_HANDLE, text);
}

void writeStandardError(std::string_view text) {
    write(STD_ERROR_HANDLE, text);
}

}  // namespace qv2::ui::win32
