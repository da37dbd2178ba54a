/*
 * Tests the settings text format and the file functions built on it. `formatSettings` and
 * `parseSettings` must round-trip every field of `ControllerSettings`. `parseSettings` must refuse
 * bad text as a whole, naming the key or line, and leave its output argument as it was.
 * `writeSettingsFile` must replace an existing file and leave no other entry beside it.
 * `readSettingsFile` must tell a read file, a missing one and a refused one apart.
 * `unusualSettings` is the shared non-default value that makes a lost or swapped field show up as
 * an inequality.
 */
#include "sim/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qv2::sim {
namespace {

// Every field is moved off its default, with byte values at both 0 and 255 and an offset near the
// top of the unsigned 32-bit range. A field that is dropped, truncated to a smaller type or
// swapped with its neighbour then breaks equality.
ControllerSettings unusualSettings() {
    ControllerSettings s;
    s.format[0] = {3, 12, 25, 0};
    s.format[1] = {1, 255, 32, 31};
    s.encoderReverse = 2;
    s.encoderOffset[0] = 4294967291u;
    s.encoderOffset[1] = 7;
    s.motorReverse = 1;
    s.motorReverseCompanion = 0xFF;
    return s;
}

// Pure text round trip with no file involved, so a failure here points at the format or the
// parser, not at file handling.
TEST(SettingsFile, TextRoundTripsEveryField) {
    ControllerSettings read;
    std::string error;
    ASSERT_TRUE(parseSettings(formatSettings(unusualSettings()), read, error)) << error;
    EXPECT_EQ(read, unusualSettings());
}

TEST(SettingsFile, RefusesMalformedTextWholeAndSaysWhere) {
    const std::string good = formatSettings(ControllerSettings{});
    struct Case {
        std::string text;
        std::string message;
    };
    // The `ra.flags` cases replace everything before `ra.leadingBits` with one bad line, which
    // assumes `ra.flags` is formatted first. The last case cuts the text at `motorReverse=` and
    // expects that key to be the one reported missing.
    const Case cases[] = {
        {good + "colour=blue\n", "unknown key 'colour'"},
        {good + "ra.flags=1\n", "'ra.flags' appears twice"},
        {"ra.flags=256\n" + good.substr(good.find("ra.leadingBits")),
         "'ra.flags' needs a number from 0 to 255"},
        {"ra.flags=-1\n" + good.substr(good.find("ra.leadingBits")), "needs a number"},
        {"ra.flags=1x\n" + good.substr(good.find("ra.leadingBits")), "needs a number"},
        {good + "just words\n", "expected key=value"},
        {good.substr(0, good.find("motorReverse=")), "missing key 'motorReverse'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The output starts from non-default values, so any field written before the error was
        // found would differ from `unusualSettings()`.
        ControllerSettings settings = unusualSettings();
        std::string error;
        EXPECT_FALSE(parseSettings(c.text, settings, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(settings, unusualSettings());  // untouched
    }
    std::string error;
    ControllerSettings settings;
    EXPECT_FALSE(parseSettings(good + "colour=blue\n", settings, error));
    EXPECT_NE(error.find("line 15"), std::string::npos) << error;
}

TEST(SettingsFile, WritesAtomicallyAndReadsBack) {
    // A fresh, empty directory makes the single-entry count below meaningful.
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "qv2_sim_settings_file";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "controller.txt").string();

    std::string error;
    ASSERT_TRUE(writeSettingsFile(path, ControllerSettings{}, error)) << error;
    // The second write goes over an existing file and must replace it rather than fail.
    ASSERT_TRUE(writeSettingsFile(path, unusualSettings(), error)) << error;  // replaces
    // Only `controller.txt` may remain; any temporary name used during the write must be gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";
    ControllerSettings read;
    ASSERT_EQ(readSettingsFile(path, read, error), SettingsFileRead::Read) << error;
    EXPECT_EQ(read, unusualSettings());

    // A missing file is its own result, not an error, and leaves `read` unchanged.
    EXPECT_EQ(readSettingsFile((dir / "absent.txt").string(), read, error), SettingsFileRead::Missing);
    EXPECT_EQ(read, unusualSettings());
    std::ofstream(dir / "broken.txt") << "ra.flags=1\n";
    // A file that exists but fails to parse is `Refused`, and the parser's message comes through
    // in `error`.
    EXPECT_EQ(readSettingsFile((dir / "broken.txt").string(), read, error), SettingsFileRead::Refused);
    EXPECT_NE(error.find("missing key"), std::string::npos) << error;
    // The parent directories don't exist; the write must fail rather than create them.
    EXPECT_FALSE(writeSettingsFile((dir / "no" / "such" / "dir.txt").string(), read, error));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv2::sim
