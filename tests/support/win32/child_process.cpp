/*
 * Runs a command line as a child process whose standard output and error share one anonymous pipe,
 * reads that pipe to its end, then waits up to the timeout for the exit code. The read end is kept
 * out of the child by clearing its inherit flag, and the parent closes its own write end at once,
 * so ReadFile fails once the child's copy closes.
 */
#include "support/win32/child_process.h"

#include <windows.h>

#include <thread>

namespace qv2::testing {

ChildRun runChild(const std::wstring& commandLine, uint32_t timeoutMilliseconds) {
    ChildRun run;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // With no pipe, the result says not started.
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return run;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = commandLine;  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION child{};
    run.started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                   nullptr, &startup, &child) != FALSE;
    // The child holds the only write end now: the reads below end when it does.
    ::CloseHandle(writeEnd);
    if (run.started) {
        char chunk[512];
        DWORD got = 0;
        // The timeout does not bound this loop: it runs until the pipe's write end closes.
        while (::ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0)
            run.output.append(chunk, got);
        // Stays ~0 when the wait runs out before the child ends.
        DWORD exitCode = ~0u;
        if (::WaitForSingleObject(child.hProcess, timeoutMilliseconds) == WAIT_OBJECT_0)
            ::GetExitCodeProcess(child.hProcess, &exitCode);
        run.exitCode = exitCode;
        ::CloseHandle(child.hProcess);
        ::CloseHandle(child.hThread);
    }
    ::CloseHandle(readEnd);
    return run;
}

}  // namespace qv2::testing
