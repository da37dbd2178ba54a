/*
 * Tests failure_report.h. failureOfLinkStatus maps a link status code to a FailureNote with an
 * error name, an exit status and the status text. finishOutcome takes the exit status the command
 * ended with and that note, and returns the final exit status; under JSON it also writes one
 * object on one line. outcomeText captures what finishOutcome writes by sending it to a temporary
 * file and reading it back.
 */
#include "cli/failure_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "model/status.h"

namespace qv2::cli {
namespace {

// The link's error statuses, each with the exit status and the name scripts rely on.
TEST(FailureReport, LinkErrorStatusesHaveTheirExitStatusAndName) {
    const struct {
        StatusCode status;
        int exitStatus;
        const char* error;
    } cases[] = {
        {StatusCode::ErrorCannotOpenPort, kExitCannotOpen, "cannot_open"},
        {StatusCode::ErrorCannotConnect, kExitNoAnswer, "no_answer"},
        {StatusCode::ErrorUnknownDevice, kExitNotSupported, "unknown_device"},
        {StatusCode::ErrorNotSupportedDevice, kExitNotSupported, "not_supported"},
        {StatusCode::ErrorCommunication, kExitCommunication, "communication_error"},
        {StatusCode::ErrorAlreadyConnected, kExitFailed, "failed"},
        {StatusCode::ErrorNotConnectedYet, kExitFailed, "failed"},
    };
    for (const auto& c : cases) {
        // AlreadyConnected and NotConnectedYet have no name of their own and fall back to "failed"
        // with kExitFailed.
        const FailureNote note = failureOfLinkStatus(code(c.status));
        ASSERT_NE(note.error, nullptr) << code(c.status);
        EXPECT_STREQ(note.error, c.error);
        EXPECT_EQ(note.exitStatus, c.exitStatus) << c.error;
        EXPECT_EQ(note.status, statusText(code(c.status))) << c.error;
    }
    // Statuses that are not errors give a note with a null error, meaning there is no cause to
    // report.
    for (StatusCode fine : {StatusCode::Ready, StatusCode::ConnectionClosed, StatusCode::Positioning})
        EXPECT_EQ(failureOfLinkStatus(code(fine)).error, nullptr) << code(fine);
}

// Passes "terminated" as the text for an interrupted run. finalStatus is written only when a
// temporary file could be made.
std::string outcomeText(int status, const FailureNote& note, bool json, long line, int& finalStatus) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return "(no temporary file)";
    finalStatus = finishOutcome(status, note, json, file, line, "terminated");
    std::rewind(file);
    std::string text;
    char buffer[512];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// A general failure takes the note's exit status and fields, and quotes in the detail are escaped;
// a success prints nothing even with a note. kExitUsage keeps its own status, ignores the
// unrelated note and adds the line; status 143 is reported as interrupted. Text mode writes
// nothing here but returns the same final status.
TEST(FailureReport, OutcomeTakesTheCauseAndPrintsOneObjectUnderJson) {
    FailureNote cannotOpen = failureOfLinkStatus(code(StatusCode::ErrorCannotOpenPort));
    cannotOpen.detail = "Cannot open /dev/ttyUSB0: \"busy\".";
    const FailureNote none;
    const struct {
        const char* what;
        int status;
        // A reference works here because cannotOpen and none outlive the array.
        const FailureNote& note;
        long line;
        int finalStatus;
        const char* json;  // "" with no output
    } cases[] = {
        {"success", kExitOk, cannotOpen, 0, kExitOk, ""},
        {"a general failure caused by the link", kExitFailed, cannotOpen, 0, kExitCannotOpen,
         "{\"error\":\"cannot_open\",\"status\":\"Error: Cannot open port.\","
         "\"detail\":\"Cannot open /dev/ttyUSB0: \\\"busy\\\".\",\"exit_status\":3}\n"},
        {"a failure with no cause noted", kExitFailed, none, 0, kExitFailed,
         "{\"error\":\"failed\",\"status\":\"the command failed; standard error says "
         "why\",\"exit_status\":1}\n"},
        {"a status of its own wins over an unrelated note", kExitUsage, cannotOpen, 4, kExitUsage,
         "{\"error\":\"usage\",\"status\":\"the command failed; standard error says why\",\"line\":4,"
         "\"exit_status\":2}\n"},
        {"a request to end", 143, none, 0, 143,
         "{\"error\":\"interrupted\",\"status\":\"terminated\",\"exit_status\":143}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // -1 makes it show if finishOutcome never ran.
        int finalStatus = -1;
        EXPECT_EQ(outcomeText(c.status, c.note, true, c.line, finalStatus), c.json);
        EXPECT_EQ(finalStatus, c.finalStatus);
        EXPECT_EQ(outcomeText(c.status, c.note, false, c.line, finalStatus), "") << "text output";
        EXPECT_EQ(finalStatus, c.finalStatus);
    }
}

}  // namespace
}  // namespace qv2::cli
