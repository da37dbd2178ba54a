// What the operator reads when a port cannot be opened: the path, the cause and the fix.
#include "sys/open_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace qv2::sys {
namespace {

TEST(OpenFailureTextTest, EveryReasonNamesThePathAndTheCause) {
    const struct {
        OpenFailure reason;
        const char* cause;
    } cases[] = {
        {OpenFailure::NotFound, "no such device"},
        {OpenFailure::Busy, "another program"},
        {OpenFailure::AccessDenied, "permission denied"},
        {OpenFailure::UnsupportedBaudRate, "baud rate"},
        {OpenFailure::NotATerminal, "not a serial device"},
        {OpenFailure::OwnTerminal, "the terminal this program runs in"},
        {OpenFailure::Failed, "refused"},
    };
    for (const auto& c : cases) {
        const std::string text = openFailureText("/dev/ttyUSB7", c.reason, 0);
        EXPECT_EQ(text.rfind("Cannot open /dev/ttyUSB7: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    }
    EXPECT_EQ(openFailureText("", OpenFailure::UnknownPort, 0).rfind("Cannot open the port: ", 0), 0u);
}

// A plain failure says what the system said; an error number that came from nowhere does
// not turn into a misleading text.
TEST(OpenFailureTextTest, PlainFailureGivesTheSystemsWords) {
    const std::string text = openFailureText("/dev/ttyS1", OpenFailure::Failed, EIO);
#if defined(_WIN32)
    EXPECT_NE(text.find("Cannot open /dev/ttyS1: "), std::string::npos);
#else
    EXPECT_EQ(text, "Cannot open /dev/ttyS1: Input/output error.");
#endif
    for (int32_t number : {0, 9, -1, 1000}) {
        EXPECT_EQ(openFailureFromNumber(number), OpenFailure::Failed) << number;
    }
    EXPECT_EQ(openFailureFromNumber(int32_t(OpenFailure::UnknownPort)), OpenFailure::UnknownPort);
    EXPECT_EQ(openFailureOf(SerialPort::OpenResult::Busy), OpenFailure::Busy);
    EXPECT_EQ(openFailureOf(SerialPort::OpenResult::Ok), OpenFailure::Failed);
}

#if !defined(_WIN32)
// The usual fix on Linux: join the device's group and log in again. A node the test cannot
// find falls back to the usual group, dialout.
TEST(OpenFailureTextTest, PermissionDeniedGivesTheCommandThatFixesIt) {
    const std::string text = openFailureText("/dev/qv2-no-such-node", OpenFailure::AccessDenied, 0);
    if (text.find("dialout group, but") != std::string::npos ||
        text.find("already runs") != std::string::npos)
        GTEST_SKIP() << "this user is in the dialout group already: " << text;
    EXPECT_EQ(text,
              "Cannot open /dev/qv2-no-such-node: permission denied. Add yourself to the dialout group "
              "with `sudo usermod -aG dialout $USER`, then log out and in again.");
}
#endif

}  // namespace
}  // namespace qv2::sys
