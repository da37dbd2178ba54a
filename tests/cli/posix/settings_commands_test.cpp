// backup and restore end to end: the program runs as a child process against a SimulatorHost
// in this process, which keeps its settings from one run of the program to the next and shows
// every request that reached it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/posix/cli_process.h"
#include "sim/simulator_host.h"
#include "support/scratch_folder.h"

namespace qv2::cli {
namespace {

using testing::CliResult;
using testing::runCli;
using Json = nlohmann::ordered_json;

// Identification, handshake byte and word, axis information, drive parameters, encoder
// format, calibration: what every connection sends before the command's own requests.
constexpr size_t kHandshakeRequests = 7;
// Requests that change a setting: format, calibration, motor reverse, store.
constexpr uint8_t kWriteRequests[] = {24, 124, 50, 13};

// Plain substring test, used to look for expected words in a child process's output or trace.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test gets a fresh simulator, and its settings persist across every child process the test
// starts. The scratch folder's name carries this process's id, so two test processes running at
// once use different folders.
class SettingsCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator runs in real time because the program runs as a separate process against
        // it. An ASSERT inside SetUp ends the test before its body runs and reports lastError.
        host_ = std::make_unique<sim::SimulatorHost>(sim::SimulatorConfig{}, sim::TimeMode::RealTime);
        ASSERT_TRUE(host_->start()) << host_->lastError();
    }

    // Every run is pointed at this fixture's simulator by putting --port and its device path
    // before the caller's words. Because args is taken by value, the caller's vector is left
    // unchanged.
    CliResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", host_->devicePath()});
        return runCli(args);
    }

    // The requests that changed a setting, by their command byte (a payload's first byte), since the
    // simulator started.
    std::vector<uint8_t> writesReceived() const {
        // The scan covers every frame since start, across all runs in the test, in arrival order.
        // An empty frame is skipped because it has no command byte to read. Each frame can match
        // at most one entry, so it adds at most one byte.
        std::vector<uint8_t> writes;
        for (const auto& frame : host_->receivedFrames()) {
            if (frame.empty()) continue;
            for (const uint8_t write : kWriteRequests) {
                if (frame[0] == write) writes.push_back(write);
            }
        }
        return writes;
    }

    // A backup's settings without the time and port, for comparing two backups.
    static Json settingsOf(const std::string& path) {
        // savedUtc and port are removed so that two backups compare equal when only these keys
        // differ.
        Json file = Json::parse(qv2::testing::ScratchFolder::contentsOf(path));
        file.erase("savedUtc");
        file.erase("port");
        return file;
    }

    // scratch_ is declared before host_, so it is built first and destroyed last.
    qv2::testing::ScratchFolder scratch_{"qv2-cli-settings-" + std::to_string(::getpid())};
    std::unique_ptr<sim::SimulatorHost> host_;
};

// Back up, change three settings, back up again to show the change took, restore, then back up
// once more and compare with the first backup.
TEST_F(SettingsCommands, BackupChangeRestoreGivesTheControllerBackTheSavedSettings) {
    const std::string saved = scratch_.path("saved.json");
    const CliResult backup = run({"backup", saved});
    ASSERT_EQ(backup.exitStatus, 0) << backup.err;
    EXPECT_EQ(backup.out, "Settings saved to " + saved + ".\n");
    const Json file = Json::parse(qv2::testing::ScratchFolder::contentsOf(saved));
    EXPECT_EQ(file["format"], "qv2-encoder settings");
    EXPECT_EQ(file["port"], host_->devicePath());

    // Each command is its own child process. Only the simulator carries the changed settings from
    // one run to the next.
    ASSERT_EQ(run({"calibrate", "--ra-offset", "1234", "--dec-reverse", "on"}).exitStatus, 0);
    ASSERT_EQ(run({"format", "--ra-bits", "20", "--dec-gray", "on"}).exitStatus, 0);
    ASSERT_EQ(run({"motor-reverse", "--ra", "on"}).exitStatus, 0);
    const std::string changed = scratch_.path("changed.json");
    ASSERT_EQ(run({"backup", changed}).exitStatus, 0);
    // Without this check the final equality could hold even if none of the changes had reached the
    // controller.
    ASSERT_NE(settingsOf(changed), settingsOf(saved));

    // With --json the outcome is a JSON object on stdout. The differences are also written to
    // stderr, as checked below.
    const CliResult restore = run({"--json", "restore", saved});
    ASSERT_EQ(restore.exitStatus, 0) << restore.err;
    const nlohmann::json outcome = nlohmann::json::parse(restore.out);
    EXPECT_EQ(outcome["verified"], true);
    // stored is false because --store was not given.
    EXPECT_EQ(outcome["stored"], false);
    EXPECT_EQ(outcome["written"],
              nlohmann::json({{"format", true}, {"calibration", true}, {"motor_reverse", true}}));
    EXPECT_TRUE(outcome["still_different"].empty());
    std::vector<std::string> fields;
    // The five fields are: one from motor-reverse, two from format (ra-bits, dec-gray) and two
    // from calibrate (ra-offset, dec-reverse), in the order the program reports them.
    for (const auto& d : outcome["differences"]) fields.push_back(d["field"]);
    EXPECT_EQ(fields, (std::vector<std::string>{"drive.motorReverse", "encoderFormat.ra.bitsPerRev",
                                                "encoderFormat.dec.flags", "calibration.reverseFlags",
                                                "calibration.raOffset"}));
    EXPECT_TRUE(contains(restore.err, "calibration.raOffset")) << restore.err;

    const std::string after = scratch_.path("after.json");
    ASSERT_EQ(run({"backup", after}).exitStatus, 0);
    EXPECT_EQ(settingsOf(after), settingsOf(saved));
}

TEST_F(SettingsCommands, RestoreOfAnUnchangedControllerWritesNothing) {
    const std::string saved = scratch_.path("saved.json");
    ASSERT_EQ(run({"backup", saved}).exitStatus, 0);
    // --trace writes each frame the program sends or receives to stderr.
    const CliResult restore = run({"--trace", "restore", saved});
    ASSERT_EQ(restore.exitStatus, 0) << restore.err;
    EXPECT_TRUE(contains(restore.out, "Nothing to write")) << restore.out;
    // The backup sends no write and the restore had nothing to write, so neither run added one.
    EXPECT_TRUE(writesReceived().empty());
    // The trace shows every frame that left: the handshake's and nothing after it.
    for (const char* write : {"TX AA 0A 18", "TX AA 0B 7C", "TX AA 05 32", "TX AA 02 0D"}) {
        EXPECT_FALSE(contains(restore.err, write)) << write << "\n" << restore.err;
    }
    // The backup and the restore each connected once and sent only the seven handshake requests,
    // so 2 × 7 = 14 frames.
    EXPECT_EQ(host_->receivedFrames().size(), 2 * kHandshakeRequests);
}

TEST_F(SettingsCommands, RestoreStoresOnlyWithStore) {
    const std::string saved = scratch_.path("saved.json");
    ASSERT_EQ(run({"backup", saved}).exitStatus, 0);
    // Only the calibration changes here, so restore should write calibration alone.
    ASSERT_EQ(run({"calibrate", "--dec-offset", "99"}).exitStatus, 0);
    ASSERT_EQ(run({"restore", saved}).exitStatus, 0);
    // The first 124 comes from calibrate and the second from restore. Format and motor reverse
    // still matched, so they were not written, and without --store there is no 13.
    EXPECT_EQ(writesReceived(), (std::vector<uint8_t>{124, 124}));
    const CliResult stored = run({"restore", "--store", saved});
    ASSERT_EQ(stored.exitStatus, 0) << stored.err;
    EXPECT_TRUE(contains(stored.out, "Stored in permanent memory.")) << stored.out;
    // The second restore finds everything already matching, so it writes no calibration and sends
    // only the store, 13.
    EXPECT_EQ(writesReceived(), (std::vector<uint8_t>{124, 124, 13}));
}

TEST_F(SettingsCommands, BadFilesAreRefusedWithNothingSent) {
    const std::string saved = scratch_.path("saved.json");
    ASSERT_EQ(run({"backup", saved}).exitStatus, 0);
    // Snapshot of the frame count, used to prove that refused files open no connection at all.
    const size_t framesAfterBackup = host_->receivedFrames().size();
    Json file = Json::parse(qv2::testing::ScratchFolder::contentsOf(saved));

    struct Case {
        const char* name;
        std::string contents;
        const char* message;
    };
    // Each case copies the valid backup and breaks one field, so every other check still passes.
    Json wrongVersion = file;
    wrongVersion["version"] = 7;
    Json outOfRange = file;
    outOfRange["calibration"]["raOffset"] = -5;
    const Case cases[] = {
        {"not json", "{\"format\": ", "the text is not valid JSON"},
        {"version", wrongVersion.dump(), "unknown settings file version 7"},
        {"range", outOfRange.dump(), "\"calibration.raOffset\" is out of range: -5"},
    };
    for (const Case& c : cases) {
        const std::string path = scratch_.path("bad.json");
        qv2::testing::ScratchFolder::write(path, c.contents);
        // --store is passed so that any file wrongly accepted would produce a store write.
        const CliResult restore = run({"restore", "--store", path});
        EXPECT_EQ(restore.exitStatus, 1) << c.name;
        EXPECT_TRUE(contains(restore.err, c.message)) << c.name << ": " << restore.err;
        EXPECT_EQ(restore.out, "") << c.name;
    }
    // A file that does not exist is refused with the same prefix as a malformed one.
    const CliResult missing = run({"restore", scratch_.path("none.json")});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_TRUE(contains(missing.err, "settings file refused")) << missing.err;
    // Refused before connecting: not even the handshake went out.
    EXPECT_EQ(host_->receivedFrames().size(), framesAfterBackup);

    // Another controller is known only once connected: the handshake, and no write.
    Json other = file;
    // The identity and the axis data are only known after the handshake, so these files get past
    // the file checks and are refused once connected.
    other["identity"]["identWord"] = file["identity"]["identWord"].get<uint32_t>() + 1;
    Json otherMount = file;
    otherMount["axes"]["dec"]["microsteps"] = 12345;
    for (const Json& refused : {other, otherMount}) {
        const std::string path = scratch_.path("other.json");
        qv2::testing::ScratchFolder::write(path, refused.dump());
        const CliResult restore = run({"restore", "--store", path});
        EXPECT_EQ(restore.exitStatus, 1);
        EXPECT_TRUE(contains(restore.err, "settings file refused: the file is from another")) << restore.err;
    }
    // Without --store the refusal names the field that differs, here the changed microsteps.
    EXPECT_TRUE(contains(run({"restore", scratch_.path("other.json")}).err, "axes.dec.microsteps"));
    // Neither the refused files nor any earlier run in this test produced a write.
    EXPECT_TRUE(writesReceived().empty());
}

}  // namespace
}  // namespace qv2::cli
