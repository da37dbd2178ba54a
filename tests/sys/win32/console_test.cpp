// Standard input from a pipe, as when the tool runs in a script: lines come a byte at a time
// (nothing after a line is taken), and a stop ends a read that waits for the writer.
#include "sys/console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

namespace qv2::sys {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ConsoleLineFromPipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(::CreatePipe(&readEnd_, &writeEnd_, nullptr, 0));
        savedInput_ = ::GetStdHandle(STD_INPUT_HANDLE);
        ::SetStdHandle(STD_INPUT_HANDLE, readEnd_);
    }
    void TearDown() override {
        ::SetStdHandle(STD_INPUT_HANDLE, savedInput_);
        closeWriter();
        ::CloseHandle(readEnd_);
    }
    void type(const std::string& text) {
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(writeEnd_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    }
    void closeWriter() {
        if (writeEnd_ != nullptr) ::CloseHandle(writeEnd_);
        writeEnd_ = nullptr;
    }
    ConsoleLineResult readLine(size_t size = sizeof buffer) { return readConsoleLine(buffer, size, stop); }

    HANDLE readEnd_ = nullptr;
    HANDLE writeEnd_ = nullptr;
    HANDLE savedInput_ = nullptr;
    Event stop{Event::Reset::Manual};
    char buffer[16] = {};
};

TEST_F(ConsoleLineFromPipeTest, ReadsOneLineAtATimeAndDropsWhatDoesNotFit) {
    type("yes\r\nno\n" + std::string(40, 'x') + "\ntail");
    closeWriter();
    struct Expected {
        ConsoleLineResult result;
        const char* text;
    };
    const Expected lines[] = {
        {ConsoleLineResult::Line, "yes"},  // the CR of a Windows line end goes with it
        {ConsoleLineResult::Line, "no"},
        {ConsoleLineResult::Line, "xxxxxxxxxxxxxxx"},  // 15 of 40, the rest of that line dropped
        {ConsoleLineResult::Line, "tail"},             // the input ends without a line end
        {ConsoleLineResult::EndOfInput, ""},
    };
    for (const Expected& line : lines) {
        EXPECT_EQ(readLine(), line.result);
        EXPECT_STREQ(buffer, line.text);
    }
}

TEST_F(ConsoleLineFromPipeTest, StopEndsAReadThatWaitsForTheWriter) {
    Clock::time_point stoppedAt{};
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stoppedAt = Clock::now();
        stop.set();
    });
    EXPECT_EQ(readLine(), ConsoleLineResult::Stopped);
    const auto returnedAt = Clock::now();
    stopper.join();
    EXPECT_LT(returnedAt - stoppedAt, 200ms);
    EXPECT_EQ(readLine(), ConsoleLineResult::Stopped);  // still set: at once

    // The cancelled read took nothing from the pipe.
    stop.reset();
    type("after\n");
    EXPECT_EQ(readLine(), ConsoleLineResult::Line);
    EXPECT_STREQ(buffer, "after");
}

}  // namespace
}  // namespace qv2::sys
