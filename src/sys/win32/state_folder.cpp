/*
 * Builds the path of a per-user state file in a qv2-encoder folder under LOCALAPPDATA and creates
 * that folder on first use. On failure it sets error and returns an empty string.
 */
#include "sys/state_folder.h"

#include <windows.h>

#include "sys/win32/wide_text.h"

namespace qv2::sys {

std::string userStateFile(std::string_view fileName, std::string& error) {
    wchar_t base[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
    // Zero means the variable is unset. A length of MAX_PATH or more is the size the value would
    // need, so base holds nothing usable.
    if (length == 0 || length >= MAX_PATH) {
        error = "LOCALAPPDATA names no folder";
        return {};
    }
    std::wstring folder(base, length);
    folder += L"\\qv2-encoder";
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        const DWORD failure = GetLastError();
        if (failure != ERROR_ALREADY_EXISTS) {
            error = "cannot create the folder " + toUtf8(folder) + ": " + systemErrorText(failure);
            return {};
        }
    }
    return toUtf8(folder) + "\\" + std::string(fileName);
}

}  // namespace qv2::sys
