// Ctrl-C in a console: the test program runs itself again with a console of its own and no
// window (CREATE_NO_WINDOW), where GenerateConsoleCtrlEvent reaches it, and the child checks
// the interrupt watch and a console read in line mode.
#include "sys/interrupt_watch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/win32/child_process.h"
#include "sys/console.h"

namespace qv2::sys {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs one test of this program in a new console; returns its exit code (0: it passed) and
// what it printed.
DWORD runInOwnConsole(const char* test, std::string& output) {
    wchar_t program[MAX_PATH];
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    const testing::ChildRun run = testing::runChild(L"\"" + std::wstring(program) +
                                                    L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                                                    std::wstring(test, test + std::strlen(test)));
    output = run.output;
    return run.exitCode;
}

void typeIntoConsole(HANDLE input, const wchar_t* text) {
    for (; *text != L'\0'; ++text) {
        INPUT_RECORD keys[2] = {};
        for (int i = 0; i < 2; ++i) {
            keys[i].EventType = KEY_EVENT;
            keys[i].Event.KeyEvent.bKeyDown = i == 0;
            keys[i].Event.KeyEvent.wRepeatCount = 1;
            keys[i].Event.KeyEvent.wVirtualKeyCode = *text == L'\r' ? VK_RETURN : 0;
            keys[i].Event.KeyEvent.uChar.UnicodeChar = *text;
        }
        DWORD written = 0;
        ::WriteConsoleInputW(input, keys, 2, &written);
    }
}

TEST(InterruptWatchTest, CtrlCInAConsoleEndsALineReadAndSetsTheInterrupt) {
    std::string output;
    EXPECT_EQ(runInOwnConsole("InterruptWatchInConsole.DISABLED_CtrlC", output), 0u) << output;
}

// Runs only in the child that the test above starts.
TEST(InterruptWatchInConsole, DISABLED_CtrlC) {
    const HANDLE console =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE) << "no console";
    ::SetStdHandle(STD_INPUT_HANDLE, console);
    Event interrupt(Event::Reset::Manual);
    InterruptWatch watch(interrupt);
    EXPECT_EQ(watch.exitStatus(), 0);
    EXPECT_STREQ(watch.reason(), "");

    char line[32];
    typeIntoConsole(console, L"ok\r");
    ASSERT_EQ(readConsoleLine(line, sizeof line, interrupt), ConsoleLineResult::Line);
    EXPECT_STREQ(line, "ok");

    Clock::time_point pressedAt{};
    std::thread operatorHand([&] {
        std::this_thread::sleep_for(200ms);
        pressedAt = Clock::now();
        ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    });
    const ConsoleLineResult result = readConsoleLine(line, sizeof line, interrupt);
    const auto returnedAt = Clock::now();
    operatorHand.join();
    EXPECT_EQ(result, ConsoleLineResult::Stopped);
    EXPECT_LT(returnedAt - pressedAt, 1s);
    EXPECT_TRUE(interrupt.isSet());
    EXPECT_EQ(watch.exitStatus(), 130);
    EXPECT_STREQ(watch.reason(), "interrupted");
    ::CloseHandle(console);
}

}  // namespace
}  // namespace qv2::sys
