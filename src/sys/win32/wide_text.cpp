/*
 * Converts between the program's UTF-8 and the UTF-16 of the W calls with the two-pass Win32
 * pattern: ask for the needed length, size the string, then convert. The strict toWide refuses
 * invalid input, while the other conversions let the system substitute. systemErrorText turns an
 * error code into trimmed UTF-8.
 */
#include "sys/win32/wide_text.h"

#include <windows.h>

#include <climits>

namespace qv2::sys {

bool toWide(std::string_view text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return true;
    // The Win32 conversions take an int length, so a longer text cannot be passed at all.
    if (text.size() > INT_MAX) return false;
    const int length = static_cast<int>(text.size());
    // MB_ERR_INVALID_CHARS makes the call return 0 on an invalid UTF-8 sequence, so needed <= 0
    // means the text is refused.
    const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0) return false;
    wide.resize(static_cast<size_t>(needed));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed) ==
           needed;
}

std::wstring toWide(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
    return wide;
}

std::string toUtf8(std::wstring_view wide) {
    std::string text;
    if (wide.empty() || wide.size() > INT_MAX) return text;
    const int length = static_cast<int>(wide.size());
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return text;
    text.resize(static_cast<size_t>(needed));
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), needed, nullptr, nullptr);
    return text;
}

std::string systemErrorText(unsigned long error) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text;
    if (length > 0 && message != nullptr) text = toUtf8(std::wstring_view(message, length));
    if (message != nullptr) ::LocalFree(message);
    // This drops the line end, spaces and final period that system messages carry, so "The system
    // cannot find the file specified.\r\n" loses its last three characters.
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) text = "system error " + std::to_string(error);
    return text;
}

}  // namespace qv2::sys
