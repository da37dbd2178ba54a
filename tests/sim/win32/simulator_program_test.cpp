// The standalone simulator on Windows cannot serve other programs (no pseudo-terminals): it
// says so and where to find the simulator that works, and ends at once.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

TEST(SimulatorProgram, SaysWhatToUseInsteadAndEnds) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const std::string path = QV2_SIMULATOR_PATH;
    std::wstring commandLine = L"\"" + std::wstring(path.begin(), path.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION child{};
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
    ::CloseHandle(writeEnd);
    ASSERT_TRUE(started);
    std::string output;
    char chunk[512];
    DWORD got = 0;
    while (::ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) output.append(chunk, got);
    ::CloseHandle(readEnd);
    EXPECT_EQ(::WaitForSingleObject(child.hProcess, 10000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(child.hProcess, &exitCode);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(child.hThread);
    EXPECT_EQ(exitCode, 1u);
    EXPECT_NE(output.find("--port sim"), std::string::npos) << output;
    EXPECT_NE(output.find("Built-in controller simulator"), std::string::npos) << output;
}

}  // namespace
