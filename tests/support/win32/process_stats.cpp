#include "support/process_stats.h"

// windows.h first: the others need its types.
#include <windows.h>
// The process's memory counters, the snapshot of its threads, the handle list and types.
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sys/loopback_line.h"

namespace qv2::testing {

size_t threadCount() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD self = ::GetCurrentProcessId();
    size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

namespace {

// The layout of SystemExtendedHandleInformation (64), one entry per handle in the system.
struct SystemHandle {
    void* object;
    ULONG_PTR processId;
    ULONG_PTR value;
    ULONG access;
    USHORT creatorBackTraceIndex;
    USHORT objectType;
    ULONG attributes;
    ULONG reserved;
};
struct SystemHandles {
    ULONG_PTR count;
    ULONG_PTR reserved;
    SystemHandle handles[1];
};
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr ULONG kObjectTypeInformation = 2;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

template <typename Function>
Function ntdllFunction(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name)));
}

// The handles of this process, from the system's list: GetProcessHandleCount is 0 under Wine.
std::vector<HANDLE> ownHandles() {
    using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    static const Query query = ntdllFunction<Query>("NtQuerySystemInformation");
    std::vector<unsigned char> buffer(1 << 16);
    LONG status = kStatusInfoLengthMismatch;
    while (query != nullptr && status == kStatusInfoLengthMismatch && buffer.size() < (size_t(1) << 30)) {
        ULONG needed = 0;
        status = query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                       &needed);
        if (status == kStatusInfoLengthMismatch) buffer.resize(std::max<size_t>(buffer.size() * 2, needed));
    }
    std::vector<HANDLE> own;
    if (status != 0) return own;
    const auto* list = reinterpret_cast<const SystemHandles*>(buffer.data());
    const ULONG_PTR self = ::GetCurrentProcessId();
    for (ULONG_PTR i = 0; i < list->count; ++i) {
        if (list->handles[i].processId == self)
            own.push_back(reinterpret_cast<HANDLE>(list->handles[i].value));
    }
    return own;
}

// "Event", "Semaphore", "File", "Thread", ...
std::wstring typeOf(HANDLE handle) {
    using Query = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
    static const Query query = ntdllFunction<Query>("NtQueryObject");
    alignas(UNICODE_STRING) unsigned char information[512];
    ULONG length = 0;
    if (query == nullptr ||
        query(handle, kObjectTypeInformation, information, sizeof information, &length) != 0)
        return {};
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(information);
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

}  // namespace

size_t descriptorCount() {
    size_t count = 0;
    for (const HANDLE handle : ownHandles()) {
        const std::wstring type = typeOf(handle);
        if (type != L"Event" && type != L"Semaphore") ++count;
    }
    return count;
}

size_t handleCount() {
    return ownHandles().size();
}

bool holdsDescriptorOn(const std::string& path) {
    if (sys::LoopbackLine::isLoopbackName(path.c_str()))
        return sys::LoopbackLine::clientAttached(path.c_str());
    // Windows lists no handles by the path they were opened with: a device is held when it
    // cannot be opened for lack of sharing.
    const std::wstring device(path.begin(), path.end());
    const HANDLE handle =
        ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return false;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_BUSY;
}

uint64_t cpuTimeMicroseconds() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) / 10;  // 100 ns units
}

uint64_t residentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

}  // namespace qv2::testing
