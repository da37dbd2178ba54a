// Backup and restore from the main window, against an in-memory view and a recording link;
// the read-back is delivered as the link would report it, through the model.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_view.h"
#include "model/app_model.h"
#include "model/status.h"
#include "support/scratch_folder.h"
#include "ui/dlg_main.h"
#include "workbench/settings_file.h"

namespace qv2::ui {
namespace {

using testing::FakeView;
using testing::RecordingLink;
using Calls = std::vector<std::string>;
namespace ids = main_window;

// Adds the two backup buttons to the main window's ids, so that the fake view holds them.
std::vector<ControlId> windowIds() {
    std::vector<ControlId> all = testing::mainWindowIds();
    all.push_back(ids::kBackupSettings);
    all.push_back(ids::kRestoreSettings);
    return all;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// SetUp fills the DeviceInfo and EncoderSettings that the connection reports as the controller's.
// snapshotOfController turns that same pair into a file that differs in nothing.
class SettingsBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        dlg = std::make_unique<DlgMain>(link, model, ports, testing::noSerialPorts);
        testing::wire(model, link, *dlg, view);
        info.identWord = 0x1234;
        info.raMicrosteps = 3456000;
        info.decMicrosteps = 3456000;
        info.motorReverse = 1;
        // 0x77 is 119, the companion value that later appears as the second argument of
        // setMotorReverse.
        info.motorReverseCompanion = 0x77;
        settings.format = {kGrayFormat, 0, 12, 24, 12, 12, 23, 1};
        // The calibration is written as writeEncoderCalibration(2, raOffset, decOffset), so 100
        // and 200 are the RA and Dec offsets.
        settings.calibration = {2, 100, 200};
    }
    void TearDown() override { testing::unwire(model); }

    void connect() {
        model.onConnected(static_cast<int32_t>(StatusCode::ConnectionEstablished), info, settings);
        view.deliverQueued(*dlg);
    }
    // The link's answer to readSettings.
    void readBack(const DeviceInfo& readInfo, const EncoderSettings& readSettings) {
        model.onSettingsRead(readInfo, readSettings);
        view.deliverQueued(*dlg);
    }
    // Writes the snapshot as JSON into the scratch folder and returns the path, ready to be picked
    // by the open chooser.
    std::string saveFile(const workbench::SettingsSnapshot& snapshot,
                         const std::string& name = "saved.json") {
        const std::string path = scratch.path(name);
        qv2::testing::ScratchFolder::write(path, workbench::settingsToJson(snapshot));
        return path;
    }
    workbench::SettingsSnapshot snapshotOfController() const {
        return {info, settings, "2026-01-02T03:04:05Z", "/dev/ttyUSB0"};
    }
    void command(ControlId id) { EXPECT_TRUE(dlg->onCommand(id)) << id; }

    // The process id makes the folder name differ between test processes running at the same time.
    qv2::testing::ScratchFolder scratch{"qv2-ui-settings-" + std::to_string(::getpid())};
    RecordingLink link;
    AppModel model;
    sys::PortDirectory ports;
    FakeView view{windowIds()};
    std::unique_ptr<DlgMain> dlg;
    DeviceInfo info;
    EncoderSettings settings;

    // A read-back the link refuses will not come: the restore ends with one message, returned
    // here, and the next restore asks again.
    std::string messageWhenTheReadBackIsRefused(StatusCode refusal) {
        workbench::SettingsSnapshot file = snapshotOfController();
        file.settings.calibration.raOffset = 1;
        connect();
        view.fileToOpen = saveFile(file);
        view.choiceAnswer = 0;
        command(ids::kRestoreSettings);
        // The refusal arrives as a status from the model in place of a read-back.
        model.showStatus(static_cast<int32_t>(refusal));
        view.deliverQueued(*dlg);
        EXPECT_EQ(view.messages.size(), 1u);
        command(ids::kRestoreSettings);
        // A second question shows that the first restore ended and left nothing waiting.
        EXPECT_EQ(view.questions.size(), 2u);
        return view.messages.empty() ? std::string() : view.messages[0];
    }
};

TEST_F(SettingsBackupTest, ButtonsWorkOnlyWhileConnected) {
    EXPECT_FALSE(view.isEnabled(ids::kBackupSettings));
    EXPECT_FALSE(view.isEnabled(ids::kRestoreSettings));
    connect();
    EXPECT_TRUE(view.isEnabled(ids::kBackupSettings));
    EXPECT_TRUE(view.isEnabled(ids::kRestoreSettings));
    model.onPortClosed();
    view.deliverQueued(*dlg);
    // After the port closes, Restore is disabled again.
    EXPECT_FALSE(view.isEnabled(ids::kRestoreSettings));
}

TEST_F(SettingsBackupTest, BackupSavesWhatTheConnectionReadWithTimeAndPort) {
    connect();
    view.fileToSave = scratch.path("backup.json");
    command(ids::kBackupSettings);
    ASSERT_EQ(view.suggestedFileNames, Calls{"qv2-encoder-settings.json"});
    // The backup is read back from the file and checked against what the connection reported; it
    // makes no call to the link.
    const auto read = workbench::settingsFromJson(qv2::testing::ScratchFolder::contentsOf(view.fileToSave));
    ASSERT_TRUE(read.snapshot) << read.error;
    EXPECT_TRUE(workbench::compareSettings(*read.snapshot, info, settings).empty());
    EXPECT_EQ(read.snapshot->port, view.text(ids::kPortList));
    // 20 characters fit a time to the second in the form YYYY-MM-DDTHH:MM:SSZ.
    EXPECT_EQ(read.snapshot->savedUtc.size(), 20u);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_TRUE(contains(view.messages[0], "Settings saved to")) << view.messages[0];
    EXPECT_TRUE(link.calls.empty());

    view.fileToSave.clear();  // the chooser cancelled: nothing saved, nothing said
    command(ids::kBackupSettings);
    EXPECT_EQ(view.messages.size(), 1u);
}

// Only changed groups are written, in this order: encoder format, motor reverse, calibration, then
// readSettings. The question names the path of every field that differs.
TEST_F(SettingsBackupTest, RestoreAsksWritesReadsBackVerifiesAndStoresOnYes) {
    workbench::SettingsSnapshot file = snapshotOfController();
    file.settings.calibration.raOffset = 5000;
    file.settings.format.decBitsPerRev = 22;
    file.info.motorReverse = 2;
    connect();
    view.fileToOpen = saveFile(file);
    view.choiceAnswer = 0;  // "Write"
    command(ids::kRestoreSettings);
    ASSERT_EQ(view.questions.size(), 1u);
    for (const char* field : {"calibration.raOffset", "encoderFormat.dec.bitsPerRev", "drive.motorReverse"}) {
        EXPECT_TRUE(contains(view.questions[0], field)) << view.questions[0];
    }
    // The expected call is built from the wire order of the file's format, with byte 6 written as
    // 22, the file's Dec bits per revolution.
    const EncoderWireFormat w = wireOrder(file.settings.format);
    EXPECT_EQ(link.calls,
              (Calls{"writeEncoderFormat(" + std::to_string(w.bytes[0]) + "," + std::to_string(w.bytes[1]) +
                         "," + std::to_string(w.bytes[2]) + "," + std::to_string(w.bytes[3]) + "," +
                         std::to_string(w.bytes[4]) + "," + std::to_string(w.bytes[5]) + ",22," +
                         std::to_string(w.bytes[7]) + ")",
                     "setMotorReverse(2,119)", "writeEncoderCalibration(2,5000,200)", "readSettings()"}));
    link.calls.clear();

    // The read-back shows the file's values: verified; the store question comes, yes stores.
    readBack(file.info, file.settings);
    ASSERT_EQ(view.questions.size(), 2u);
    EXPECT_TRUE(contains(view.questions[1], "verified")) << view.questions[1];
    EXPECT_TRUE(contains(view.questions[1], "permanent memory")) << view.questions[1];
    EXPECT_EQ(link.calls, Calls{"storeSettings()"});
    EXPECT_EQ(view.text(ids::kRaOffset), "5000");
    // motorReverse 2 checks only the Dec reverse box.
    EXPECT_TRUE(view.isChecked(ids::kDecReverseMotor));
    EXPECT_FALSE(view.isChecked(ids::kRaReverseMotor));
    EXPECT_EQ(view.text(ids::kDecBitsPerRev), "22");

    // A later read-back that nobody asked for by a restore asks nothing.
    readBack(file.info, file.settings);
    EXPECT_EQ(view.questions.size(), 2u);
}

TEST_F(SettingsBackupTest, ReadBackThatStillDiffersIsReportedAndNotStored) {
    workbench::SettingsSnapshot file = snapshotOfController();
    file.settings.calibration.decOffset = 7;
    connect();
    view.fileToOpen = saveFile(file);
    view.choiceAnswer = 0;
    command(ids::kRestoreSettings);
    // Only the Dec offset differs, so only the calibration is written before the read-back.
    EXPECT_EQ(link.calls, (Calls{"writeEncoderCalibration(2,100,7)", "readSettings()"}));
    link.calls.clear();
    readBack(info, settings);  // the controller kept its old offset
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_TRUE(contains(view.messages[0], "still differs")) << view.messages[0];
    // The message names the field with the file's value and the controller's value, and no store
    // question follows.
    EXPECT_TRUE(contains(view.messages[0], "calibration.decOffset: file 7, controller 200"))
        << view.messages[0];
    EXPECT_EQ(view.questions.size(), 1u);
    EXPECT_TRUE(link.calls.empty());
}

TEST_F(SettingsBackupTest, NothingIsWrittenWithoutConsentOrWhenNothingDiffers) {
    workbench::SettingsSnapshot changed = snapshotOfController();
    changed.settings.calibration.raOffset = 1;
    connect();

    view.fileToOpen = saveFile(changed);
    // Cancel and Esc each stop after the question, with nothing written.
    view.choiceAnswer = 1;  // "Cancel"
    command(ids::kRestoreSettings);
    view.choiceAnswer = -1;  // Esc
    command(ids::kRestoreSettings);
    EXPECT_EQ(view.questions.size(), 2u);
    EXPECT_TRUE(link.calls.empty());

    // A file equal to the controller asks no question and only says there is nothing to write.
    view.fileToOpen = saveFile(snapshotOfController(), "same.json");
    view.choiceAnswer = 0;
    command(ids::kRestoreSettings);
    EXPECT_EQ(view.questions.size(), 2u);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_TRUE(contains(view.messages[0], "Nothing to write")) << view.messages[0];

    // A cancelled chooser says nothing at all.
    view.fileToOpen.clear();  // the chooser cancelled
    command(ids::kRestoreSettings);
    EXPECT_EQ(view.messages.size(), 1u);
    EXPECT_TRUE(link.calls.empty());
}

// Each file is refused before any question. Cases: a different identWord even with a value to
// write, a different Dec microsteps with nothing else changed, an unknown version, and a path with
// no file. Every message carries the common refusal text.
TEST_F(SettingsBackupTest, BadFilesAreRefusedWithWhatIsWrongAndNothingIsWritten) {
    connect();
    workbench::SettingsSnapshot otherController = snapshotOfController();
    otherController.info.identWord = 0x9999;
    otherController.settings.calibration.raOffset = 1;
    workbench::SettingsSnapshot otherMount = snapshotOfController();
    otherMount.info.decMicrosteps = 1;
    const std::string malformed = scratch.path("malformed.json");
    qv2::testing::ScratchFolder::write(malformed, "{\"format\": \"qv2-encoder settings\", \"version\": 2}");
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {saveFile(otherController, "other.json"), "another kind of controller: identity.identWord"},
        {saveFile(otherMount, "mount.json"), "another mount: axes.dec.microsteps"},
        {malformed, "unknown settings file version 2"},
        {scratch.path("missing.json"), "Settings file refused"},
    };
    view.choiceAnswer = 0;
    for (const Case& c : cases) {
        view.messages.clear();
        view.fileToOpen = c.path;
        command(ids::kRestoreSettings);
        ASSERT_EQ(view.messages.size(), 1u) << c.path;
        EXPECT_TRUE(contains(view.messages[0], c.message)) << view.messages[0];
        EXPECT_TRUE(contains(view.messages[0], "Settings file refused")) << view.messages[0];
    }
    EXPECT_TRUE(view.questions.empty());
    EXPECT_TRUE(link.calls.empty());
}

TEST_F(SettingsBackupTest, PortClosedWhileWaitingForTheReadBackEndsTheRestore) {
    workbench::SettingsSnapshot file = snapshotOfController();
    file.settings.calibration.raOffset = 1;
    connect();
    view.fileToOpen = saveFile(file);
    view.choiceAnswer = 0;
    command(ids::kRestoreSettings);
    // Closing the port while the read-back is awaited ends the restore.
    model.onPortClosed();
    view.deliverQueued(*dlg);
    link.calls.clear();
    // A read-back after reconnecting belongs to no restore: no store question.
    connect();
    readBack(file.info, file.settings);
    EXPECT_EQ(view.questions.size(), 1u);
    EXPECT_TRUE(link.calls.empty());
}

// The question is modal: the window goes on handling the link's news while it is open.
TEST_F(SettingsBackupTest, PortClosedWhileTheQuestionIsOpenWritesNothingAndLeavesNoRestoreWaiting) {
    workbench::SettingsSnapshot file = snapshotOfController();
    file.settings.calibration.raOffset = 1;
    connect();
    view.fileToOpen = saveFile(file);
    view.choiceAnswer = 0;
    // whileAsking runs while the question is open, so the port closes between the question and the
    // "Write" answer.
    view.whileAsking = [this] {
        model.onPortClosed();
        view.deliverQueued(*dlg);
    };
    link.calls.clear();
    command(ids::kRestoreSettings);
    view.whileAsking = nullptr;
    EXPECT_TRUE(link.calls.empty());
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_TRUE(contains(view.messages[0], "nothing was written")) << view.messages[0];
    // After reconnecting, a restore asks again, which shows that none was left waiting.
    connect();
    command(ids::kRestoreSettings);
    EXPECT_EQ(view.questions.size(), 2u);
}

// "Not connected yet" comes when the port closed before the request went.
TEST_F(SettingsBackupTest, ReadBackRefusedAsNotConnectedEndsTheRestore) {
    // The helper's own checks are the whole test here.
    messageWhenTheReadBackIsRefused(StatusCode::ErrorNotConnectedYet);
}

TEST_F(SettingsBackupTest, ReadBackRefusedByTheLinkEndsTheRestoreWithAMessage) {
    const std::string message = messageWhenTheReadBackIsRefused(StatusCode::ErrorCommunication);
    EXPECT_TRUE(contains(message, "could not be read back")) << message;
}

}  // namespace
}  // namespace qv2::ui
