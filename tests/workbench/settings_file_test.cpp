/*
 * Checks the JSON backup of a controller's settings. settingsToJson and settingsFromJson must
 * round-trip exactly. The file names each field and mirrors flag bits as booleans. compareSettings
 * lists differing fields and whether each is writable. planRestore groups writes into format,
 * calibration and motor reverse. incompatibility refuses a snapshot from another controller or
 * mount. Each malformed file is refused with a message naming what is wrong.
 */
#include "workbench/settings_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

namespace qv2::workbench {
namespace {

using Json = nlohmann::ordered_json;

// A controller with a distinct value in every field, so that a field read into the wrong
// place shows.
SettingsSnapshot distinctSnapshot() {
    SettingsSnapshot s;
    DeviceInfo& i = s.info;
    i.identWord = 0x01020304;
    // The largest 32-bit value, the top of its range.
    i.handshakeWord = 0xFFFFFFFF;
    i.handshakeByte = 7;
    i.raAxisByte = 1;
    i.decAxisByte = 2;
    i.raGearRatio = 144;
    i.raMicrosteps = 3456000;
    i.raBaseSpeed = 100;
    i.decGearRatio = 145;
    i.decMicrosteps = 3480000;
    i.decBaseSpeed = 101;
    // Bit 1 only: the Dec motor reversed, as the file and difference text show.
    i.motorReverse = 2;
    i.motorReverseCompanion = 0x5A;
    // The last value has its top bit set, so a signed or narrowed read of it would show.
    i.raDrive = {800, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x80000001};
    // 255 and 65535 sit at the limits of 8 and 16 bits.
    i.decDrive = {801, 255, 65535, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    // Maximum speeds are derived values; compareSettings leaves them out, so they are checked
    // separately.
    i.raMaxSpeed = 80000;
    i.decMaxSpeed = 80901;
    EncoderSettings& e = s.settings;
    // RA flags 5 lack the 0x02 Gray bit; RA and Dec have 24 and 22 bits a turn, matching the
    // counts per turn below.
    e.format = {0x05, 0x02, 11, 24, 3, 13, 22, 4};
    e.raCountsPerRev = uint64_t{1} << 24;
    e.decCountsPerRev = uint64_t{1} << 22;
    // reverseFlags 1 reverses RA only. The RA offset lies five below 2^32, beyond any int32.
    e.calibration = {1, 4294967291u, 12345};
    s.savedUtc = "2026-12-13T01:23:51Z";
    s.port = "/dev/ttyUSB0";
    return s;
}

// Compares raw bytes, for structs checked as a whole block.
bool sameBytes(const auto& a, const auto& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(SettingsFile, RoundTripIsExact) {
    const SettingsSnapshot saved = distinctSnapshot();
    const SettingsFileRead read = settingsFromJson(settingsToJson(saved));
    ASSERT_TRUE(read.snapshot) << read.error;
    const SettingsSnapshot& back = *read.snapshot;
    EXPECT_EQ(back.savedUtc, saved.savedUtc);
    EXPECT_EQ(back.port, saved.port);
    // Field by field through the comparison (which covers every stored number but the
    // derived ones), then the derived ones.
    EXPECT_TRUE(compareSettings(back, saved.info, saved.settings).empty());
    EXPECT_EQ(back.info.raMaxSpeed, saved.info.raMaxSpeed);
    EXPECT_EQ(back.info.decMaxSpeed, saved.info.decMaxSpeed);
    EXPECT_EQ(back.settings.raCountsPerRev, saved.settings.raCountsPerRev);
    EXPECT_EQ(back.settings.decCountsPerRev, saved.settings.decCountsPerRev);
    EXPECT_TRUE(sameBytes(back.settings.format, saved.settings.format));
    EXPECT_EQ(back.info.raDrive.p16, saved.info.raDrive.p16);
    EXPECT_EQ(back.info.decDrive.p2, saved.info.decDrive.p2);
    // And the text is stable: writing what was read gives the same file.
    EXPECT_EQ(settingsToJson(back), settingsToJson(saved));
}

// A port name is whatever bytes the operator or the system gave; one that is not UTF-8 (a
// Latin-1 device link) must not make the backup throw.
TEST(SettingsFile, APortNameThatIsNotUtf8IsSavedWithAReplacementCharacter) {
    SettingsSnapshot saved = distinctSnapshot();
    saved.port = "/dev/tty-t\xE9lescope";
    std::string text;
    ASSERT_NO_THROW(text = settingsToJson(saved));
    const SettingsFileRead read = settingsFromJson(text);
    ASSERT_TRUE(read.snapshot) << read.error;
    EXPECT_EQ(read.snapshot->port, "/dev/tty-t\xEF\xBF\xBDlescope");
}

TEST(SettingsFile, FileIsReadableWithNamesAndFlagsAsBooleans) {
    const Json file = Json::parse(settingsToJson(distinctSnapshot()));
    EXPECT_EQ(file["format"], "qv2-encoder settings");
    EXPECT_EQ(file["version"], 1);
    EXPECT_EQ(file["savedUtc"], "2026-12-13T01:23:51Z");
    EXPECT_EQ(file["port"], "/dev/ttyUSB0");
    EXPECT_EQ(file["axes"]["ra"]["microsteps"], 3456000);
    // An offset above INT32_MAX must stay an unsigned number in the file.
    EXPECT_EQ(file["calibration"]["raOffset"], 4294967291u);
    // Booleans come from reverseFlags 1: bit 0 set, bit 1 clear.
    EXPECT_EQ(file["calibration"]["raReverse"], true);
    EXPECT_EQ(file["calibration"]["decReverse"], false);
    EXPECT_EQ(file["drive"]["decMotorReverse"], true);
    EXPECT_EQ(file["encoderFormat"]["ra"]["flags"], 5);  // bit 2 kept as the controller has it
    // Flags 5 are bits 0x01 and 0x04: invertData is true, grayCode false.
    EXPECT_EQ(file["encoderFormat"]["ra"]["invertData"], true);
    EXPECT_EQ(file["encoderFormat"]["ra"]["grayCode"], false);
    EXPECT_EQ(file["encoderFormat"]["dec"]["grayCode"], true);
    EXPECT_EQ(file["encoderFormat"]["ra"]["bitsPerRev"], 24);
}

TEST(SettingsFile, UtcTimestampText) {
    EXPECT_EQ(utcTimestampText(2026, 1, 2, 3, 4, 5), "2026-01-02T03:04:05Z");
}

TEST(SettingsFile, UnchangedControllerHasNoDifferencesAndNothingToWrite) {
    const SettingsSnapshot saved = distinctSnapshot();
    EXPECT_TRUE(compareSettings(saved, saved.info, saved.settings).empty());
    EXPECT_TRUE(planRestore(saved, saved.info, saved.settings).empty());
    // A compatible controller gives an empty message.
    EXPECT_EQ(incompatibility(saved, saved.info), "");
}

// Differences come in a fixed order: drive, encoder format, then calibration, whatever order the
// edits were made in. Derived counts per turn and maximum speed are not listed. drive.ra.p7 cannot
// be written, leaving three writable differences. The plan restores each changed group whole from
// the file: format, all three calibration fields, and motor reverse 2.
TEST(SettingsFile, DifferencesNameFieldsValuesAndWhetherWritable) {
    const SettingsSnapshot saved = distinctSnapshot();
    DeviceInfo info = saved.info;
    EncoderSettings settings = saved.settings;
    settings.calibration.raOffset = 0;
    settings.format.decBitsPerRev = 25;
    settings.decCountsPerRev = uint64_t{1} << 25;  // derived: not listed
    info.motorReverse = 1;
    info.raDrive.p7 = 99;
    info.raMaxSpeed = 1;  // derived: not listed

    const auto differences = compareSettings(saved, info, settings);
    ASSERT_EQ(differences.size(), 4u);
    EXPECT_EQ(differences[0].field, "drive.motorReverse");
    EXPECT_EQ(differences[0].fileValue, "2 (reversed: Dec)");
    EXPECT_EQ(differences[0].controllerValue, "1 (reversed: RA)");
    EXPECT_TRUE(differences[0].writable);
    EXPECT_EQ(differences[1].field, "drive.ra.p7");
    EXPECT_FALSE(differences[1].writable);
    EXPECT_EQ(differences[2].field, "encoderFormat.dec.bitsPerRev");
    EXPECT_EQ(differences[2].fileValue, "22");
    EXPECT_EQ(differences[2].controllerValue, "25");
    EXPECT_EQ(differences[3].field, "calibration.raOffset");
    EXPECT_EQ(differences[3].fileValue, "4294967291");
    EXPECT_EQ(writableDifferences(differences).size(), 3u);

    const RestorePlan plan = planRestore(saved, info, settings);
    ASSERT_TRUE(plan.format);
    EXPECT_TRUE(sameBytes(*plan.format, saved.settings.format));
    ASSERT_TRUE(plan.calibration);
    EXPECT_EQ(plan.calibration->raOffset, 4294967291u);
    EXPECT_EQ(plan.calibration->decOffset, 12345u);
    EXPECT_EQ(plan.calibration->reverseFlags, 1);
    ASSERT_TRUE(plan.motorReverse);
    EXPECT_EQ(*plan.motorReverse, 2);
}

TEST(SettingsFile, PlanWritesOnlyTheGroupsThatDiffer) {
    const SettingsSnapshot saved = distinctSnapshot();
    struct Case {
        const char* name;
        // Captureless lambdas convert to this plain function pointer.
        void (*change)(DeviceInfo&, EncoderSettings&);
        bool format, calibration, motorReverse;
    };
    // A group is planned only if one of its stored fields differs. The 0x04 flag bit counts
    // although no boolean shows it; the companion byte and the derived counts per turn trigger
    // nothing.
    const Case cases[] = {
        {"format flag bit kept", [](DeviceInfo&, EncoderSettings& e) { e.format.raFlags ^= 0x04; }, true,
         false, false},
        {"leading bits", [](DeviceInfo&, EncoderSettings& e) { e.format.decLeadingBits++; }, true, false,
         false},
        {"encoder reverse", [](DeviceInfo&, EncoderSettings& e) { e.calibration.reverseFlags = 2; }, false,
         true, false},
        {"dec offset", [](DeviceInfo&, EncoderSettings& e) { e.calibration.decOffset = 0; }, false, true,
         false},
        {"motor reverse", [](DeviceInfo& i, EncoderSettings&) { i.motorReverse = 0; }, false, false, true},
        {"companion only", [](DeviceInfo& i, EncoderSettings&) { i.motorReverseCompanion = 0; }, false, false,
         false},
        {"counts per rev only", [](DeviceInfo&, EncoderSettings& e) { e.raCountsPerRev = 1; }, false, false,
         false},
    };
    for (const Case& c : cases) {
        DeviceInfo info = saved.info;
        EncoderSettings settings = saved.settings;
        c.change(info, settings);
        const RestorePlan plan = planRestore(saved, info, settings);
        EXPECT_EQ(plan.format.has_value(), c.format) << c.name;
        EXPECT_EQ(plan.calibration.has_value(), c.calibration) << c.name;
        EXPECT_EQ(plan.motorReverse.has_value(), c.motorReverse) << c.name;
    }
}

// A different identity word names another kind of controller, and a different axis field names
// another mount. The message gives the field and both values. Later cases only search for the
// field name.
TEST(SettingsFile, AnotherControllerOrMountIsRefusedNamingTheField) {
    const SettingsSnapshot saved = distinctSnapshot();
    struct Case {
        void (*change)(DeviceInfo&);
        const char* expected;
    };
    const Case cases[] = {
        {[](DeviceInfo& i) { i.identWord = 9; },
         "the file is from another kind of controller: identity.identWord is 16909060 in the file and 9 on "
         "the "
         "controller"},
        {[](DeviceInfo& i) { i.raMicrosteps = 1000; },
         "the file is from another mount: axes.ra.microsteps is 3456000 in the file and 1000 on the "
         "controller"},
        {[](DeviceInfo& i) { i.decGearRatio = 1; }, "axes.dec.gearRatio"},
        {[](DeviceInfo& i) { i.decAxisByte = 0; }, "axes.dec.axisByte"},
        {[](DeviceInfo& i) { i.raBaseSpeed = 0; }, "axes.ra.baseSpeed"},
    };
    for (const Case& c : cases) {
        DeviceInfo info = saved.info;
        c.change(info);
        EXPECT_NE(incompatibility(saved, info).find(c.expected), std::string::npos)
            << incompatibility(saved, info);
    }
    // What a restore may change does not make a controller another one.
    DeviceInfo info = saved.info;
    info.motorReverse = 0;
    info.raDrive.p1 = 0;
    info.handshakeWord = 0;
    // Writable fields and the handshake word do not make the controller a different one.
    EXPECT_EQ(incompatibility(saved, info), "");
}

// Each kind of malformed file, made by one edit of a good one, and the message it gets.
TEST(SettingsFile, MalformedFilesAreRefusedWithWhatIsWrong) {
    const std::string good = settingsToJson(distinctSnapshot());
    struct Case {
        const char* name;
        std::string (*make)(const std::string& good);
        const char* message;
    };
// Parses the good text, applies one edit to j, and dumps it back. The lambda captures nothing, so
// it fits the Case function pointer.
#define QV2_EDIT(body)           \
    [](const std::string& g) {   \
        Json j = Json::parse(g); \
        body;                    \
        return j.dump();         \
    }
    // A flag edited alone, reverseFlags 3, leaves raReverse agreeing but decReverse false against
    // bit 1, so decReverse is the field reported.
    const Case cases[] = {
        {"empty", [](const std::string&) { return std::string(); },
         "not a settings file: the text is not valid JSON"},
        {"cut short", [](const std::string& g) { return g.substr(0, g.size() / 2); },
         "not a settings file: the text is not valid JSON"},
        {"an array", [](const std::string&) { return std::string("[1, 2]"); },
         "not a settings file: the JSON is not an object"},
        {"no format", QV2_EDIT(j.erase("format")), "the field \"format\" is missing"},
        {"other format", QV2_EDIT(j["format"] = "something else"),
         "not a settings file: the format is \"something else\", not \"qv2-encoder settings\""},
        {"format a number", QV2_EDIT(j["format"] = 3), "the field \"format\" must be a text"},
        {"version 2", QV2_EDIT(j["version"] = 2),
         "unknown settings file version 2 (this program reads version 1)"},
        {"version text", QV2_EDIT(j["version"] = "1"),
         "unknown settings file version \"1\" (this program reads version 1)"},
        {"no version", QV2_EDIT(j.erase("version")), "the field \"version\" is missing"},
        {"bad time", QV2_EDIT(j["savedUtc"] = "yesterday"),
         "the field \"savedUtc\" must be a UTC time like 2026-01-31T22:15:00Z"},
        {"no port", QV2_EDIT(j.erase("port")), "the field \"port\" is missing"},
        {"no group", QV2_EDIT(j.erase("calibration")), "the field \"calibration\" is missing"},
        {"group not object", QV2_EDIT(j["axes"]["ra"] = 5), "the field \"axes.ra\" is not an object"},
        {"no offset", QV2_EDIT(j["calibration"].erase("decOffset")),
         "the field \"calibration.decOffset\" is missing"},
        {"offset text", QV2_EDIT(j["calibration"]["raOffset"] = "12"),
         "the field \"calibration.raOffset\" must be a whole number from 0 to 4294967295"},
        {"offset negative", QV2_EDIT(j["calibration"]["raOffset"] = -1),
         "the field \"calibration.raOffset\" is out of range: -1 (must be a whole number from 0 to "
         "4294967295)"},
        {"offset too big", QV2_EDIT(j["calibration"]["raOffset"] = 4294967296u),
         "the field \"calibration.raOffset\" is out of range: 4294967296"},
        {"offset fraction", QV2_EDIT(j["calibration"]["raOffset"] = 1.5),
         "the field \"calibration.raOffset\" is out of range: 1.5"},
        {"byte too big", QV2_EDIT(j["encoderFormat"]["dec"]["bitsPerRev"] = 256),
         "the field \"encoderFormat.dec.bitsPerRev\" is out of range: 256 (must be a whole number from 0 to "
         "255)"},
        {"16 bits too big", QV2_EDIT(j["drive"]["ra"]["maxSpeedFactor"] = 65536),
         "the field \"drive.ra.maxSpeedFactor\" is out of range: 65536"},
        {"identity null", QV2_EDIT(j["identity"]["identWord"] = nullptr),
         "the field \"identity.identWord\" must be a whole number"},
        {"boolean missing", QV2_EDIT(j["calibration"].erase("raReverse")),
         "the field \"calibration.raReverse\" is missing"},
        {"boolean as number", QV2_EDIT(j["drive"]["raMotorReverse"] = 0),
         "the field \"drive.raMotorReverse\" must be true or false"},
        {"boolean disagrees", QV2_EDIT(j["encoderFormat"]["dec"]["grayCode"] = false),
         "the field \"encoderFormat.dec.grayCode\" disagrees with \"encoderFormat.dec.flags\""},
        {"flags edited, boolean not", QV2_EDIT(j["calibration"]["reverseFlags"] = 3),
         "the field \"calibration.decReverse\" disagrees with \"calibration.reverseFlags\""},
    };
#undef QV2_EDIT
    for (const Case& c : cases) {
        const SettingsFileRead read = settingsFromJson(c.make(good));
        // Any error leaves no snapshot.
        EXPECT_FALSE(read.snapshot) << c.name;
        // rfind at 0 checks that the error starts with the message, so the shorter expected texts
        // match as prefixes.
        EXPECT_EQ(read.error.rfind(c.message, 0), 0u) << c.name << ": " << read.error;
    }
}

}  // namespace
}  // namespace qv2::workbench
