// The words of a session line and the command they make, checked against the session's own
// command line.
#include "cli/session_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/line_words.h"

namespace qv2::cli {
namespace {

using Words = std::vector<std::string>;

// Quoting follows shell rules. Single quotes keep everything literally, backslash included. Inside
// double quotes a backslash escapes only a quote or a backslash, so \n stays two characters.
// Outside quotes a backslash escapes the next character. Adjacent quoted parts join into one word,
// and empty quotes give an empty word. $, *, ; and | are kept as plain text.
TEST(LineWords, SplitsAsAShellDoes) {
    struct Case {
        const char* line;
        Words words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\r", {}},
        {"read --count 3", {"read", "--count", "3"}},
        {"  read\t--count   3 \r", {"read", "--count", "3"}},
        {"a 'b c' d", {"a", "b c", "d"}},
        {"'it''s'", {"its"}},
        {R"('back\slash' "x")", {R"(back\slash)", "x"}},
        {R"("say \"hi\" \\ \n")", {R"(say "hi" \ \n)"}},
        {R"(a\ b \'c)", {"a b", "'c"}},
        {R"(pre'mid'"post")", {"premidpost"}},
        {R"('' "" x)", {"", "", "x"}},
        {"--ra-offset=100 $HOME *;|", {"--ra-offset=100", "$HOME", "*;|"}},
        {R"(goto 5.5 -12:30:00)", {"goto", "5.5", "-12:30:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const LineWords split = splitLineWords(c.line);
        // The error text is printed only when a case that should split fails.
        EXPECT_TRUE(split.ok) << split.error;
        EXPECT_EQ(split.words, c.words);
    }
}

TEST(LineWords, OpenQuotesAndATrailingBackslashAreRefused) {
    // The cases are an unclosed single quote, an unclosed double quote, a double quote whose
    // closer is escaped, and a backslash with nothing after it.
    const char* const lines[] = {"read 'x", R"(read "x)", R"(read "x\")", "read x\\"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const LineWords split = splitLineWords(line);
        EXPECT_FALSE(split.ok);
        EXPECT_FALSE(split.error.empty());
    }
}

// The session's own command line has every connection and output option set away from its default,
// so a line that inherits them shows it.
CommandLine sessionOptions() {
    CommandLine session;
    session.port = "/dev/ttyUSB0";
    session.baud = 9600;
    session.json = true;
    session.trace = true;
    session.timeoutSeconds = 2.5;
    session.command = CommandKind::Session;
    return session;
}

TEST(SessionLine, LinesThatRunTakeTheSessionsOptions) {
    // The count comes from the line. Port, baud, json, trace and timeout come from the session.
    const SessionLine read = parseSessionLine("read --count 3 --interval 0", sessionOptions());
    ASSERT_EQ(read.kind, SessionLineKind::Run) << read.message;
    EXPECT_EQ(read.line.command, CommandKind::Read);
    EXPECT_EQ(read.line.count, 3);
    EXPECT_EQ(read.line.port, "/dev/ttyUSB0");
    EXPECT_EQ(read.line.baud, 9600);
    EXPECT_TRUE(read.line.json);
    EXPECT_TRUE(read.line.trace);
    ASSERT_TRUE(read.line.timeoutSeconds.has_value());
    EXPECT_NEAR(*read.line.timeoutSeconds, 2.5, 1e-12);

    // Quoted words and a negative declination, as on the command line.
    const SessionLine target = parseSessionLine("goto '5:30:00' -12.5 --flip=no", sessionOptions());
    ASSERT_EQ(target.kind, SessionLineKind::Run) << target.message;
    EXPECT_NEAR(target.line.raHours, 5.5, 1e-9);
    EXPECT_NEAR(target.line.decDegrees, -12.5, 1e-9);
    EXPECT_EQ(target.line.flip, FlipPolicy::No);

    // A session line never carries the options of an earlier one.
    const SessionLine calibrate = parseSessionLine("calibrate --dec-offset 7", sessionOptions());
    ASSERT_EQ(calibrate.kind, SessionLineKind::Run) << calibrate.message;
    EXPECT_FALSE(calibrate.line.raOffset.has_value());
    EXPECT_EQ(calibrate.line.decOffset, 7u);

    // These two words parse as commands to run, like the lines above.
    for (const char* local : {"ports", "lst"}) {
        const SessionLine line = parseSessionLine(local, sessionOptions());
        EXPECT_EQ(line.kind, SessionLineKind::Run) << local << ": " << line.message;
    }
}

// A comment is recognised before the words are split, so an open quote inside a comment is not an
// error. --help anywhere on a line makes it a Help line.
TEST(SessionLine, KindsOfLine) {
    struct Case {
        const char* line;
        SessionLineKind kind;
    };
    const Case cases[] = {
        {"", SessionLineKind::Skip},
        {"   \t", SessionLineKind::Skip},
        {"# a comment", SessionLineKind::Skip},
        {"  # indented comment 'with an open quote", SessionLineKind::Skip},
        {"quit", SessionLineKind::End},
        {"  exit  ", SessionLineKind::End},
        {"read --help", SessionLineKind::Help},
        {"--help", SessionLineKind::Help},
        {"--version", SessionLineKind::Version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseSessionLine(c.line, sessionOptions()).kind, c.kind);
    }
    // A help line still records which command asked for help.
    EXPECT_EQ(parseSessionLine("read --help", sessionOptions()).line.command, CommandKind::Read);
}

// Each case must give this exact message, not just any usage error.
TEST(SessionLine, UsageErrorsOfALineSayWhatIsWrong) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Options that belong to the whole session are refused on a line in both forms: the separate
    // value and the =value form, and even when they come before the command word.
    const Case cases[] = {
        {"bogus", "unknown command 'bogus'"},
        {"read --count 0", "--count needs a whole number from 1, not '0'"},
        {"read 'x", "a single quote is not closed"},
        {"''", "unknown command ''"},
        {"quit now", "quit takes no arguments"},
        {"session", "a session cannot start another session"},
        // The connection and the output belong to the whole session.
        {"info --port /dev/ttyS1", "--port belongs on the session's command line, not on one of its lines"},
        {"info --port=sim", "--port belongs on the session's command line, not on one of its lines"},
        {"--baud 9600 info", "--baud belongs on the session's command line, not on one of its lines"},
        {"read --json", "--json belongs on the session's command line, not on one of its lines"},
        {"read --trace", "--trace belongs on the session's command line, not on one of its lines"},
        {"store --timeout 5", "--timeout belongs on the session's command line, not on one of its lines"},
        // After "--" a word is an argument, refused as one.
        {"track -- --json", "track takes 'on' or 'off', not '--json'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const SessionLine line = parseSessionLine(c.line, sessionOptions());
        EXPECT_EQ(line.kind, SessionLineKind::UsageError);
        EXPECT_EQ(line.message, c.message);
    }
}

}  // namespace
}  // namespace qv2::cli
