// The main window's logic against an in-memory view and a recording link.
#include "ui/dlg_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_view.h"
#include "model/app_model.h"
#include "model/status.h"
#include "sim/simulator_host.h"
#include "sys/open_failure.h"
#include "sys/port_directory.h"
#include "ui/encoder_format_dialog.h"
#include "support/fixed_utc_clock.h"

namespace qv2::ui {
namespace {

using testing::FakeView;
using testing::RecordingLink;
using testing::noSerialPorts;
using Calls = std::vector<std::string>;
namespace ids = main_window;

// Fills only when the caller's array has room for both entries. The first is a USB port with a
// description, so its list entry reads "path (description)"; the second is a path alone.
size_t twoSerialPorts(sys::SerialPortInfo* out, size_t max) {
    if (max < 2) return 0;
    std::strcpy(out[0].path, "/dev/ttyUSB0");
    std::strcpy(out[0].description, "FT232R USB UART");
    out[0].usb = true;
    std::strcpy(out[1].path, "/dev/ttyS0");
    return 2;
}

// Each test gets a DlgMain built over the recording link, the model and the port directory, wired
// to the in-memory view; tests that need another port lister build a second DlgMain on the same
// link and model.
class DlgMainTest : public ::testing::Test {
protected:
    void open(SerialPortLister lister = noSerialPorts) {
        // wire joins model, link, logic and view, so that what the model posts waits on the view
        // until deliverQueued hands it to dlg.
        dlg = std::make_unique<DlgMain>(link, model, ports, lister);
        testing::wire(model, link, *dlg, view);
    }

    void SetUp() override { open(); }
    void TearDown() override { testing::unwire(model); }

    // What the link would report after a handshake, as the relay delivers it.
    void connectWith(const DeviceInfo& info, const EncoderSettings& settings) {
        // The model only queues the report; nothing in the view changes until deliverQueued
        // delivers it, as the window thread would.
        model.onConnected(static_cast<int32_t>(StatusCode::ConnectionEstablished), info, settings);
        view.deliverQueued(*dlg);
    }

    // Every id a test passes here must be handled, so a wrong id fails at once.
    void command(ControlId id) { EXPECT_TRUE(dlg->onCommand(id)) << id; }

    RecordingLink link;
    AppModel model;
    sys::PortDirectory ports;
    FakeView view{testing::mainWindowIds()};
    std::unique_ptr<DlgMain> dlg;
};

TEST_F(DlgMainTest, StartsWithDeviceControlsDisabledSlowSpeedTrackingOffAndTheSimulatorChosen) {
    // The speed slider runs from 0 to 31 and starts at 10, the speed the "north at start speed"
    // row sends.
    EXPECT_EQ(view.control(ids::kSpeed).minimum, 0);
    EXPECT_EQ(view.control(ids::kSpeed).maximum, 31);
    EXPECT_EQ(view.position(ids::kSpeed), 10);
    EXPECT_FALSE(view.isChecked(ids::kTrackOn));
    EXPECT_TRUE(view.isChecked(ids::kTrackOff));
    EXPECT_FALSE(view.isChecked(ids::kBaud115200));

    // Only ids this view holds are counted, so the total pins how many device controls the window
    // has.
    int disabled = 0;
    for (const ControlId id : ids::deviceControlIds) {
        if (!view.hasControl(id)) continue;
        EXPECT_FALSE(view.isEnabled(id)) << id;
        ++disabled;
    }
    EXPECT_EQ(disabled, 18);  // 25 listed, 7 of them without a control
    for (const ControlId id :
         {ids::kPortList, ids::kBaud115200, ids::kConnect, ids::kDisconnect, ids::kAbout}) {
        EXPECT_TRUE(view.isEnabled(id)) << id;
    }

    // With no serial ports the simulator is the only entry and is chosen.
    EXPECT_EQ(view.control(ids::kPortList).entries, Calls{std::string(PortChooser::kSimulatorEntry)});
    EXPECT_EQ(view.text(ids::kPortList), PortChooser::kSimulatorEntry);
    EXPECT_EQ(view.text(ids::kStatusLine), "");
    EXPECT_TRUE(link.calls.empty());
}

TEST_F(DlgMainTest, ListsTheSerialDevicesPresentBeforeTheSimulatorAndChoosesTheFirst) {
    FakeView other{ids::controlIds};
    DlgMain withPorts(link, model, ports, twoSerialPorts);
    withPorts.initialise(other);
    EXPECT_EQ(other.control(ids::kPortList).entries, (Calls{"/dev/ttyUSB0 (FT232R USB UART)", "/dev/ttyS0",
                                                            std::string(PortChooser::kSimulatorEntry)}));
    EXPECT_EQ(other.text(ids::kPortList), "/dev/ttyUSB0 (FT232R USB UART)");

    // Connect registers the chosen path in the port directory as number 1 and sends that number
    // with 9600 baud, the rate while the 115200 box is unchecked.
    withPorts.onCommand(ids::kConnect);
    sys::PortEntry entry;
    ASSERT_TRUE(ports.resolve(1, entry));
    EXPECT_STREQ(entry.path, "/dev/ttyUSB0");
    EXPECT_EQ(entry.kind, sys::PortKind::Device);
    EXPECT_EQ(link.calls, Calls{"connect(1,9600)"});
}

// Global, so that the plain function the dialog calls sees a count the test changes between two
// listings.
size_t devicesPresent = 0;
size_t changingSerialPorts(sys::SerialPortInfo* out, size_t max) {
    const size_t count = std::min(devicesPresent, max);
    for (size_t i = 0; i < count; ++i) std::strcpy(out[i].path, ("/dev/ttyUSB" + std::to_string(i)).c_str());
    return count;
}

TEST_F(DlgMainTest, OpeningThePortListListsTheDevicesPresentNowAndKeepsTheChoice) {
    devicesPresent = 0;
    FakeView other{ids::controlIds};
    DlgMain withPorts(link, model, ports, changingSerialPorts);
    withPorts.initialise(other);
    other.setText(ids::kPortList, "/dev/typed");
    devicesPresent = 2;
    // The list is refilled with the devices present now, simulator last, and the text typed
    // earlier stays as the choice.
    withPorts.refreshPortList();
    EXPECT_EQ(other.control(ids::kPortList).entries,
              (Calls{"/dev/ttyUSB0", "/dev/ttyUSB1", std::string(PortChooser::kSimulatorEntry)}));
    EXPECT_EQ(other.text(ids::kPortList), "/dev/typed");
}

// Global for the same reason: the lister is a plain function reading what the test set.
std::vector<sys::SerialPortInfo> listedPorts;
size_t listedSerialPorts(sys::SerialPortInfo* out, size_t max) {
    const size_t count = std::min(listedPorts.size(), max);
    std::copy_n(listedPorts.begin(), count, out);
    return count;
}

// strcpy into the fixed fields of SerialPortInfo, so each string passed must fit them.
sys::SerialPortInfo listedPort(const char* path, const char* description, const char* node, bool usb) {
    sys::SerialPortInfo port;
    std::strcpy(port.path, path);
    std::strcpy(port.description, description);
    std::strcpy(port.deviceNode, node);
    port.usb = usb;
    return port;
}

// The adapter is chosen only when there is exactly one; otherwise the simulator, so that a
// Connect pressed without looking costs no time-out on a built-in port and writes to no
// adapter the operator did not pick.
TEST_F(DlgMainTest, PreselectsTheOneUsbAdapterElseTheSimulator) {
    const sys::SerialPortInfo adapter = listedPort("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0",
                                                   "FTDI FT232R USB UART", "/dev/ttyUSB0", true);
    const sys::SerialPortInfo second = listedPort("/dev/ttyACM0", "Arduino Uno", "", true);
    const sys::SerialPortInfo builtIn = listedPort("/dev/ttyS0", "serial", "", false);
    // With a device node present, the entry reads "path (description on node)".
    const std::string adapterEntry =
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0 (FTDI FT232R USB UART on /dev/ttyUSB0)";
    const std::string simulator(PortChooser::kSimulatorEntry);
    const struct {
        const char* name;
        std::vector<sys::SerialPortInfo> present;
        std::string chosen;
    } cases[] = {
        {"one adapter beside a built-in port", {adapter, builtIn}, adapterEntry},
        {"built-in port only", {builtIn}, simulator},
        {"two adapters", {adapter, second, builtIn}, simulator},
    };
    // One USB adapter beside a built-in port chooses the adapter; a built-in port alone, or two
    // USB adapters, leaves the simulator chosen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listedPorts = c.present;
        FakeView other{ids::controlIds};
        DlgMain withPorts(link, model, ports, listedSerialPorts);
        withPorts.initialise(other);
        EXPECT_EQ(other.text(ids::kPortList), c.chosen);
    }

    // The adapter is opened by its stable name.
    listedPorts = {adapter};
    FakeView other{ids::controlIds};
    DlgMain withPorts(link, model, ports, listedSerialPorts);
    withPorts.initialise(other);
    withPorts.onCommand(ids::kConnect);
    sys::PortEntry entry;
    // The directory holds the stable path the list shows, not the device node in brackets.
    ASSERT_TRUE(ports.resolve(1, entry));
    EXPECT_STREQ(entry.path, adapter.path);
}

TEST_F(DlgMainTest, PortThatCannotBeOpenedIsExplainedWithPathAndFixAndTheStatusIsUnchanged) {
    // registerPort gives the number the link knows the port by; the failure report carries that
    // number, which lets the message name the path.
    const int32_t number = ports.registerPort("/dev/ttyUSB3");
    model.onPortOpenFailed(number, int32_t(sys::OpenFailure::AccessDenied), 0);
    model.showStatus(int32_t(StatusCode::ErrorCannotOpenPort));
    // Both reports are delivered together: the status line gets the usual text, while a separate
    // message explains the path and the cause, and off Windows also points at the dialout group.
    view.deliverQueued(*dlg);
    EXPECT_EQ(view.text(ids::kStatusLine), "Error: Cannot open port.");
    ASSERT_EQ(view.messages.size(), 1u);
    const std::string& message = view.messages[0];
    EXPECT_EQ(message.rfind("Cannot open /dev/ttyUSB3: permission denied.", 0), 0u) << message;
#if !defined(_WIN32)
    EXPECT_NE(message.find(" dialout group"), std::string::npos) << message;
#endif
}

TEST_F(DlgMainTest, EveryCommandMakesItsOneCall) {
    // The second argument of every setMotorReverse call comes from this field: 0x10 is 16.
    model.windowCopy.deviceInfo.motorReverseCompanion = 0x10;
    struct Row {
        const char* name;
        std::function<void(FakeView&)> prepare;
        ControlId id;
        Calls expected;
    };
    const auto none = [](FakeView&) {};
    const auto speed = [](int32_t position) {
        return [position](FakeView& v) { v.setPosition(ids::kSpeed, position); };
    };
    const auto checked = [](std::vector<ControlId> on) {
        return [on](FakeView& v) {
            for (const ControlId id : on) v.setChecked(id, true);
        };
    };
    // Sets both encoder-reverse boxes and both offset fields in one step, for the calibration
    // rows.
    const auto offsets = [](bool raReverse, bool decReverse, const char* ra, const char* dec) {
        return [=](FakeView& v) {
            v.setChecked(ids::kRaReverseEncoder, raReverse);
            v.setChecked(ids::kDecReverseEncoder, decReverse);
            v.setText(ids::kRaOffset, ra);
            v.setText(ids::kDecOffset, dec);
        };
    };
    // Direction codes are north 0, south 1, west 2, east 3, and stop sends 4. Encoder and motor
    // reverse both pack RA as 1 and Dec as 2. Offsets are trimmed and may carry leading zeros, and
    // 4294967295 is accepted. The motor-reverse command reads both boxes rather than toggling one,
    // so pressing the RA box with none checked sends 0.
    const Row rows[] = {
        {"disconnect", none, ids::kDisconnect, {"disconnect()"}},
        {"stop", none, ids::kStop, {"stopMove(4)"}},
        {"north at start speed", none, ids::kNorth, {"startMove(0,10)"}},
        {"south at full speed", speed(31), ids::kSouth, {"startMove(1,31)"}},
        {"east (left) at speed 0", speed(0), ids::kEast, {"startMove(3,0)"}},
        {"west (right)", speed(5), ids::kWest, {"startMove(2,5)"}},
        {"read encoders", none, ids::kReadEncoders, {"readEncoders(0)"}},
        {"read encoders, mode 1", none, ids::kReadEncodersMode1, {"readEncoders(1)"}},
        {"read encoders, mode 2", none, ids::kReadEncodersMode2, {"readEncoders(2)"}},
        {"calibration, RA reversed",
         offsets(true, false, "123", "4294967295"),
         ids::kSetCalibration,
         {"writeEncoderCalibration(1,123,4294967295)"}},
        {"calibration, both reversed",
         offsets(true, true, " 0 ", "00042"),
         ids::kSetCalibration,
         {"writeEncoderCalibration(3,0,42)"}},
        {"calibration, Dec reversed",
         offsets(false, true, "7", "8"),
         ids::kSetCalibration,
         {"writeEncoderCalibration(2,7,8)"}},
        {"motor reverse, Dec alone",
         checked({ids::kDecReverseMotor}),
         ids::kDecReverseMotor,
         {"setMotorReverse(2,16)"}},
        {"motor reverse, both",
         checked({ids::kRaReverseMotor, ids::kDecReverseMotor}),
         ids::kRaReverseMotor,
         {"setMotorReverse(3,16)"}},
        {"motor reverse, none", none, ids::kRaReverseMotor, {"setMotorReverse(0,16)"}},
        {"track on", none, ids::kTrackOn, {"setTracking(1)"}},
        {"track off", none, ids::kTrackOff, {"setTracking(0)"}},
        {"store", none, ids::kStoreSettings, {"storeSettings()"}},
        {"about", none, ids::kAbout, {}},
        {"format, cancelled", none, ids::kEncoderFormat, {}},
        {"fine adjust RA", none, ids::kRaFineAdjust, {}},
        {"fine adjust Dec", none, ids::kDecFineAdjust, {}},
    };
    // Each row gets a fresh view and link, so calls and invalid inputs cannot spill between rows;
    // the shared model matters only for the companion byte.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeView fresh{ids::controlIds};
        RecordingLink rowLink;
        DlgMain rowDlg(rowLink, model, ports, noSerialPorts);
        rowDlg.initialise(fresh);
        row.prepare(fresh);
        EXPECT_TRUE(rowDlg.onCommand(row.id));
        EXPECT_EQ(rowLink.calls, row.expected);
        // No row may raise an invalid-input report, not even the dialog rows.
        EXPECT_TRUE(fresh.invalidInputs.empty());
    }
}

// The two tracking buttons act as a pair: the command given last is the one checked.
TEST_F(DlgMainTest, TrackingPairShowsTheLastCommandGiven) {
    command(ids::kTrackOn);
    EXPECT_TRUE(view.isChecked(ids::kTrackOn));
    EXPECT_FALSE(view.isChecked(ids::kTrackOff));
    command(ids::kTrackOff);
    EXPECT_FALSE(view.isChecked(ids::kTrackOn));
    EXPECT_TRUE(view.isChecked(ids::kTrackOff));
}

// Each dialog command runs exactly one dialog, recorded in order by kind; RA and Dec fine adjust
// share one kind.
TEST_F(DlgMainTest, DialogsRunForTheirCommands) {
    command(ids::kAbout);
    command(ids::kEncoderFormat);
    command(ids::kRaFineAdjust);
    EXPECT_EQ(view.dialogsRun,
              (std::vector{DialogKind::About, DialogKind::EncoderFormat, DialogKind::FineAdjustOffset}));
}

// An unknown id and a control that is no command, such as the status line, both go unhandled and
// send nothing.
TEST_F(DlgMainTest, AnIdThatIsNoCommandIsNotHandled) {
    EXPECT_FALSE(dlg->onCommand(999));
    EXPECT_FALSE(dlg->onCommand(ids::kStatusLine));
    EXPECT_TRUE(link.calls.empty());
}

// The same typed path twice reuses number 1 and a new path gets 2; the baud box is read at each
// Connect, not once.
TEST_F(DlgMainTest, ConnectUsesTheTypedDevicePathAndTheBaudChoice) {
    view.setText(ids::kPortList, "/dev/ttyACM3");
    command(ids::kConnect);
    view.setChecked(ids::kBaud115200, true);
    command(ids::kConnect);
    view.setText(ids::kPortList, "  ttyUSB7 ");  // a bare name is looked for under /dev
    command(ids::kConnect);
    EXPECT_EQ(link.calls, (Calls{"connect(1,9600)", "connect(1,115200)", "connect(2,115200)"}));
    sys::PortEntry entry;
    ASSERT_TRUE(ports.resolve(2, entry));
#if defined(_WIN32)
    EXPECT_STREQ(entry.path, "ttyUSB7");  // Windows: the typed name, trimmed (COM3 stays COM3)
#else
    EXPECT_STREQ(entry.path, "/dev/ttyUSB7");
#endif
}

// A second Connect reuses the running simulator and its number 1; the port is registered with the
// simulator's device path and its own kind.
TEST_F(DlgMainTest, ConnectToTheSimulatorStartsItOnceAndRegistersItAsSimulator) {
    command(ids::kConnect);
    command(ids::kConnect);
    EXPECT_EQ(link.calls, (Calls{"connect(1,9600)", "connect(1,9600)"}));
    const sim::SimulatorHost* simulator = dlg->portChooser().simulator();
    ASSERT_NE(simulator, nullptr);
    EXPECT_TRUE(simulator->running());
    sys::PortEntry entry;
    ASSERT_TRUE(ports.resolve(1, entry));
    EXPECT_EQ(entry.path, simulator->devicePath());
    EXPECT_EQ(entry.kind, sys::PortKind::Simulator);
}

TEST_F(DlgMainTest, APortThatCannotBeUsedIsReportedAndNothingIsSent) {
    // One character past kMaxPath once "/dev/" is counted, so the path cannot be held by a
    // PortEntry.
    const std::string tooLong = "/dev/" + std::string(sys::PortEntry::kMaxPath, 'x');
    for (const std::string& choice : {std::string(), std::string("   "), tooLong}) {
        view.setText(ids::kPortList, choice);
        command(ids::kConnect);
    }
    EXPECT_TRUE(link.calls.empty());
    // Each of the three refusals is reported on the port list field with some message.
    ASSERT_EQ(view.invalidInputs.size(), 3u);
    for (const auto& [id, message] : view.invalidInputs) {
        EXPECT_EQ(id, ids::kPortList);
        EXPECT_FALSE(message.empty());
    }
}

// Hex, a sign, a fraction, inner spaces and 4294967296, one past the 32-bit maximum, are each
// refused.
TEST_F(DlgMainTest, OffsetsThatAreNotUnsignedNumbersInRangeAreRefused) {
    const char* bad[] = {"-5", "abc", "", "4294967296", "1.5", "+3", "12 34", "0x10"};
    for (const ControlId field : {ids::kRaOffset, ids::kDecOffset}) {
        for (const char* text : bad) {
            SCOPED_TRACE(text);
            view.invalidInputs.clear();
            // Both fields are reset on each pass, so only the field under test is ever bad.
            view.setText(ids::kRaOffset, "1");
            view.setText(ids::kDecOffset, "2");
            view.setText(field, text);
            view.setText(ids::kStatusLine, "Encoder calibration parameters updated.");
            command(ids::kSetCalibration);
            // An earlier success must not pass for this attempt's outcome.
            EXPECT_EQ(view.text(ids::kStatusLine), "");
            ASSERT_EQ(view.invalidInputs.size(), 1u);
            EXPECT_EQ(view.invalidInputs[0].first, field);
            EXPECT_NE(view.invalidInputs[0].second.find("4294967295"), std::string::npos);
        }
    }
    EXPECT_TRUE(link.calls.empty());
}

TEST_F(DlgMainTest, ConnectedFillsTheDeviceFieldsAndEnablesTheDeviceControls) {
    DeviceInfo info;
    info.raGearRatio = 144;
    info.decGearRatio = 360;
    info.raMicrosteps = 1843200;
    info.decMicrosteps = 4294967295u;
    // 0x02 is the Dec bit, so only the Dec motor box is checked; reverseFlags 0x01 checks only the
    // RA encoder box.
    info.motorReverse = 0x02;
    EncoderSettings settings;
    settings.format.raBitsPerRev = 24;
    settings.format.decBitsPerRev = 32;
    settings.raCountsPerRev = uint64_t{1} << 24;
    settings.decCountsPerRev = uint64_t{1} << 32;
    settings.calibration.reverseFlags = 0x01;
    settings.calibration.raOffset = 4000000000u;
    settings.calibration.decOffset = 12345;

    connectWith(info, settings);

    const std::pair<ControlId, const char*> fields[] = {
        {ids::kRaGearRatio, "144"},
        {ids::kDecGearRatio, "360"},
        {ids::kRaMicrosteps, "1843200"},
        {ids::kDecMicrosteps, "4294967295"},
        {ids::kRaBitsPerRev, "24"},
        {ids::kRaCountsPerRev, "16777216"},
        {ids::kDecBitsPerRev, "32"},
        {ids::kDecCountsPerRev, "4294967296"},
        {ids::kRaOffset, "4000000000"},
        {ids::kDecOffset, "12345"},
        {ids::kStatusLine, "Connection established."},
    };
    // Counts per revolution are shown in full even above 32 bits, as 4294967296 for Dec.
    for (const auto& [id, text] : fields) EXPECT_EQ(view.text(id), text) << id;
    EXPECT_FALSE(view.isChecked(ids::kRaReverseMotor));
    EXPECT_TRUE(view.isChecked(ids::kDecReverseMotor));
    EXPECT_TRUE(view.isChecked(ids::kRaReverseEncoder));
    EXPECT_FALSE(view.isChecked(ids::kDecReverseEncoder));
    for (const ControlId id : ids::deviceControlIds) {
        if (view.hasControl(id)) {
            EXPECT_TRUE(view.isEnabled(id)) << id;
        }
    }

    // A later failure does not disable them again.
    model.showStatus(static_cast<int32_t>(StatusCode::ConnectionClosed));
    view.deliverQueued(*dlg);
    EXPECT_EQ(view.text(ids::kStatusLine), "Connection closed");
    EXPECT_TRUE(view.isEnabled(ids::kStop));

    // The offsets just shown are sent back exactly.
    command(ids::kSetCalibration);
    // The offsets and reverse flag just shown go back to the link unchanged.
    EXPECT_EQ(link.calls, Calls{"writeEncoderCalibration(1,4000000000,12345)"});
}

TEST_F(DlgMainTest, StatusCodesUpTo17AreShownAndLargerOnesIgnored) {
    for (int32_t code = 0; code <= 17; ++code) {
        dlg->showStatus(code);
        EXPECT_EQ(view.text(ids::kStatusLine), statusText(code)) << code;
    }
    // Code 3 is shown first, so each ignored code must leave its text in place.
    dlg->showStatus(3);
    for (const int32_t code : {18, 100, 65535, -1}) {
        dlg->showStatus(code);
        EXPECT_EQ(view.text(ids::kStatusLine), "Connection established.") << code;
    }
    // 65536 + 13 is 65549; its low 16 bits are 13, whose text is "Ready".
    dlg->showStatus(65536 + 13);  // taken as 16 bits
    EXPECT_EQ(view.text(ids::kStatusLine), "Ready");
}

TEST_F(DlgMainTest, PositionsAreShownAsCountsArcsecondsAndDegrees) {
    // 45296 s is 12°34'56" and 1295999 s is 359°59'59", the texts the DMS fields must show.
    EncoderPositions positions;
    positions.valid = 1;
    positions.raCount = 8388608;
    positions.raArcsec = 45296;
    positions.decCount = 16777215;
    positions.decArcsec = 1295999;
    model.onEncoderPositions(positions);
    view.deliverQueued(*dlg);
    const std::pair<ControlId, const char*> fields[] = {
        {ids::kRaPositionCount, "8388608"},   {ids::kRaPositionArcsec, "45296"},
        {ids::kRaPositionDms, "+12:34:56"},   {ids::kDecPositionCount, "16777215"},
        {ids::kDecPositionArcsec, "1295999"}, {ids::kDecPositionDms, "+359:59:59"},
    };
    for (const auto& [id, text] : fields) EXPECT_EQ(view.text(id), text) << id;

    // A reading marked 2 is not shown: the RA arcseconds keep 45296 rather than taking 0.
    positions.valid = 2;
    positions.raArcsec = 0;
    dlg->onEncoderPositions(positions);
    EXPECT_EQ(view.text(ids::kRaPositionArcsec), "45296");

    positions.valid = 1;
    positions.raArcsec = 0;
    // The expected text is what formatDms gives for INT32_MAX: 2147483647 s is 847 s past a whole
    // degree, 14 min 7 s. Formatting 4294967295 itself would leave 1695 s, 28 min 15 s, so the
    // value is limited to the int32 maximum before it is formatted.
    positions.decArcsec = 4294967295u;  // never shown as a negative angle
    dlg->onEncoderPositions(positions);
    EXPECT_EQ(view.text(ids::kRaPositionDms), "+00:00:00");
    EXPECT_EQ(view.text(ids::kDecPositionDms), "+999:14:07");
}

TEST_F(DlgMainTest, FormatOkShowsTheNewResolutionAndWritesTheFormatInWireOrder) {
    connectWith(DeviceInfo{}, EncoderSettings{});
    EncoderFormat& format = model.windowCopy.encoderSettings.format;
    // 0x05 and 0xFF show RA inverted and Dec both inverted and Gray; after the edits the flags
    // become 0x07 and 0x04, the latter keeping only bit 2.
    format = EncoderFormat{0x05, 0xFF, 1, 2, 3, 4, 5, 6};
    view.dialogScript = [](DialogKind kind, FakeView& dialog, iDialogLogic& logic) {
        EXPECT_EQ(kind, DialogKind::EncoderFormat);
        namespace f = format_dialog;
        EXPECT_TRUE(dialog.isChecked(f::kRaInvertData));
        EXPECT_FALSE(dialog.isChecked(f::kRaGrayFormat));
        EXPECT_TRUE(dialog.isChecked(f::kDecInvertData));
        EXPECT_TRUE(dialog.isChecked(f::kDecGrayFormat));
        dialog.setChecked(f::kRaGrayFormat, true);
        dialog.setChecked(f::kDecInvertData, false);
        dialog.setChecked(f::kDecGrayFormat, false);
        dialog.setText(f::kRaBitsPerRev, "24");
        dialog.setText(f::kDecBitsPerRev, "40");
        return testing::press(logic, dialog, kOkCommand).value_or(-1);
    };
    command(ids::kEncoderFormat);
    // Wire order is RA flags, RA leading, RA bits, RA revolution bits, then the same four for Dec:
    // 7, 1, 24, 3, then 4, 4, 40, 6. 24 bits show as 16777216 counts and 40 as 1099511627776.
    EXPECT_EQ(link.calls, Calls{"writeEncoderFormat(7,1,24,3,4,4,40,6)"});
    EXPECT_EQ(view.text(ids::kRaBitsPerRev), "24");
    EXPECT_EQ(view.text(ids::kRaCountsPerRev), "16777216");
    EXPECT_EQ(view.text(ids::kDecBitsPerRev), "40");
    EXPECT_EQ(view.text(ids::kDecCountsPerRev), "1099511627776");

    link.calls.clear();
    // 2^70 does not fit 64 bits, so the count is shown as a power of two; Dec keeps its 40 bits.
    format.raBitsPerRev = 70;
    view.dialogScript = [](DialogKind, FakeView& dialog, iDialogLogic& logic) {
        return testing::press(logic, dialog, kOkCommand).value_or(-1);
    };
    command(ids::kEncoderFormat);
    EXPECT_EQ(view.text(ids::kRaCountsPerRev), "2^70");
    EXPECT_EQ(view.text(ids::kDecCountsPerRev), "1099511627776");
}

TEST_F(DlgMainTest, FormatOkWhileNotConnectedShowsNothingNew) {
    const EncoderFormat before = model.windowCopy.encoderSettings.format;
    view.setText(ids::kRaBitsPerRev, "12");
    view.dialogScript = [](DialogKind, FakeView& dialog, iDialogLogic& logic) {
        dialog.setText(format_dialog::kRaBitsPerRev, "24");
        return testing::press(logic, dialog, kOkCommand).value_or(-1);
    };
    // Only after the link accepts the format do the window copy and its fields change; here the
    // model keeps the old bytes and the field keeps "12".
    command(ids::kEncoderFormat);
    // The link is asked as always (and answers that it is not connected)...
    ASSERT_EQ(link.calls.size(), 1u);
    EXPECT_EQ(link.calls[0].rfind("writeEncoderFormat(", 0), 0u);
    // ...but nothing shows a format the controller never got.
    EXPECT_EQ(view.text(ids::kRaBitsPerRev), "12");
    EXPECT_EQ(std::memcmp(&before, &model.windowCopy.encoderSettings.format, sizeof before), 0);
    EXPECT_EQ(view.text(ids::kLastCommand), "");
}

TEST_F(DlgMainTest, FormatWithARefusedCountSendsNothing) {
    const EncoderFormat before = model.windowCopy.encoderSettings.format;
    view.dialogScript = [](DialogKind, FakeView& dialog, iDialogLogic& logic) {
        dialog.setText(format_dialog::kDecLeadingBits, "300");
        // A refused count keeps the dialog open; Cancel then closes it without a call to the link
        // and without touching the window copy.
        EXPECT_EQ(testing::press(logic, dialog, kOkCommand), std::nullopt);  // stays open
        return testing::press(logic, dialog, kCancelCommand).value_or(-1);
    };
    command(ids::kEncoderFormat);
    EXPECT_TRUE(link.calls.empty());
    EXPECT_EQ(std::memcmp(&before, &model.windowCopy.encoderSettings.format, sizeof before), 0);
    ASSERT_EQ(view.invalidInputs.size(), 1u);
    EXPECT_EQ(view.invalidInputs[0].first, format_dialog::kDecLeadingBits);
}

TEST_F(DlgMainTest, MeridianQuestionAnswersTheLinkWithTheDialogsChoice) {
    const struct {
        int32_t question;
        ControlId pressed;
        const char* expected;
    } rows[] = {
        {2, meridian_dialog::kWithFlip, "answerMeridianFlip(2)"},
        {3, meridian_dialog::kWithoutFlip, "answerMeridianFlip(1)"},
        {4, meridian_dialog::kCancelPositioning, "answerMeridianFlip(0)"},
        {5, kCancelCommand, "answerMeridianFlip(0)"},
    };
    // With-flip reaches the link as 2, without-flip as 1, and both the cancel button and Esc as 0.
    for (const auto& row : rows) {
        link.calls.clear();
        view.dialogScript = [&](DialogKind kind, FakeView& dialog, iDialogLogic& logic) {
            EXPECT_EQ(kind, DialogKind::MeridianFlip);
            EXPECT_EQ(testing::press(logic, dialog, kOkCommand), std::nullopt);  // Enter keeps it open
            return testing::press(logic, dialog, row.pressed).value_or(-1);
        };
        model.askMeridianFlip(row.question);
        view.deliverQueued(*dlg);
        EXPECT_EQ(link.calls, Calls{row.expected}) << row.question;
    }
}

// The dialog reads the chosen axis from the window copy: Dec offset 0 shows +00:00:00, RA offset 1
// at 1296000 counts is 1 count and 1 s, and before any step the new row equals the original.
TEST_F(DlgMainTest, FineAdjustShowsTheChosenAxisFromTheWindowCopy) {
    EncoderSettings& settings = model.windowCopy.encoderSettings;
    settings.raCountsPerRev = 1296000;
    settings.calibration.raOffset = 1;
    settings.decCountsPerRev = uint64_t{1} << 24;
    settings.calibration.decOffset = 0;

    command(ids::kDecFineAdjust);
    namespace fa = fine_adjust_dialog;
    EXPECT_EQ(view.lastDialogControls.at(fa::kChannel).text, "Dec");
    EXPECT_EQ(view.lastDialogControls.at(fa::kOriginalDms).text, "+00:00:00");

    command(ids::kRaFineAdjust);
    EXPECT_EQ(view.lastDialogControls.at(fa::kChannel).text, "RA");
    EXPECT_EQ(view.lastDialogControls.at(fa::kOriginalCounts).text, "1");
    EXPECT_EQ(view.lastDialogControls.at(fa::kOriginalArcsec).text, "1");
    EXPECT_EQ(view.lastDialogControls.at(fa::kNewArcsec).text, "1");
    EXPECT_TRUE(link.calls.empty());
}

// Each row presses "- 1 sec" once, which at 1296000 counts is one count: 1000 becomes 999, 500
// becomes 499, and Dec 0 wraps to 1295999.
TEST_F(DlgMainTest, FineAdjustOkPutsTheNewOffsetIntoTheFieldAndCancelLeavesIt) {
    namespace fa = fine_adjust_dialog;
    EncoderSettings& settings = model.windowCopy.encoderSettings;
    settings.raCountsPerRev = 1296000;
    settings.calibration.raOffset = 500;
    settings.decCountsPerRev = 1296000;
    settings.calibration.decOffset = 0;
    const struct {
        const char* name;
        ControlId command;
        ControlId field;
        const char* fieldBefore;
        ControlId ending;
        const char* startShown;
        const char* fieldAfter;
    } rows[] = {
        // The field holds what "Set enc. calibration" would send: the dialog starts there.
        {"RA, typed offset", ids::kRaFineAdjust, ids::kRaOffset, "1000", fa::kOk, "1000", "999"},
        {"RA, cancelled", ids::kRaFineAdjust, ids::kRaOffset, "1000", fa::kCancel, "1000", "1000"},
        {"RA, Esc", ids::kRaFineAdjust, ids::kRaOffset, "1000", kCancelCommand, "1000", "1000"},
        // A field that is no offset: start from the controller's and replace the text on Ok.
        {"RA, field not a number", ids::kRaFineAdjust, ids::kRaOffset, "abc", fa::kOk, "500", "499"},
        {"RA, field out of range", ids::kRaFineAdjust, ids::kRaOffset, "4294967296", fa::kOk, "500", "499"},
        {"Dec, wraps below 0", ids::kDecFineAdjust, ids::kDecOffset, "", fa::kOk, "0", "1295999"},
        {"Dec, cancelled", ids::kDecFineAdjust, ids::kDecOffset, "", fa::kCancel, "0", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        view.setText(row.field, row.fieldBefore);
        std::string startShown;
        view.dialogScript = [&](DialogKind kind, FakeView& dialog, iDialogLogic& logic) {
            EXPECT_EQ(kind, DialogKind::FineAdjustOffset);
            startShown = dialog.text(fa::kOriginalCounts);
            testing::press(logic, dialog, fa::kFirstMinusStep + 1);  // "- 1 sec"
            return testing::press(logic, dialog, row.ending).value_or(-1);
        };
        command(row.command);
        EXPECT_EQ(startShown, row.startShown);
        // Ok writes the new offset into the field, replacing text that was no offset; Cancel and
        // Esc leave the field exactly as typed, even empty.
        EXPECT_EQ(view.text(row.field), row.fieldAfter);
    }
    // Only "Set enc. calibration" sends.
    EXPECT_TRUE(link.calls.empty());
    EXPECT_TRUE(view.invalidInputs.empty());
}

TEST_F(DlgMainTest, NothingReachesAViewThatHasGone) {
    // After detachView, posted messages, commands and status texts all leave the view untouched
    // and the link unused.
    dlg->detachView();
    dlg->postUserMessage(10, 3);
    view.deliverQueued(*dlg);
    EXPECT_FALSE(dlg->onCommand(ids::kStop));
    dlg->showStatus(3);
    EXPECT_EQ(view.text(ids::kStatusLine), "");
    EXPECT_TRUE(link.calls.empty());
}

// The window side of a link that opens, connects, and is lost or closed, as the relay
// delivers the link's reports.
class DlgMainLinkTest : public DlgMainTest {
protected:
    // Replaces the base SetUp, so dlg is built and wired over clockedModel and the base model is
    // never wired.
    void SetUp() override {
        model.userSender.store(nullptr);
        dlg = std::make_unique<DlgMain>(link, clockedModel, ports, noSerialPorts);
        testing::wire(clockedModel, link, *dlg, view);
    }
    void TearDown() override { testing::unwire(clockedModel); }

    void report(StatusCode status) {
        // Queues the status on the clocked model and delivers it at once, as the relay would.
        clockedModel.showStatus(code(status));
        view.deliverQueued(*dlg);
    }
    // Walks the full sequence the link reports for a good connect, then clears the calls so tests
    // see only their own.
    void connectTo(const char* port) {
        view.setText(ids::kPortList, port);
        command(ids::kConnect);
        report(StatusCode::OpeningPort);
        report(StatusCode::Connecting);
        clockedModel.onConnected(code(StatusCode::ConnectionEstablished), DeviceInfo{}, EncoderSettings{});
        view.deliverQueued(*dlg);
        link.calls.clear();
    }
    // Reports the port closed without saying who asked, which is how a lost device looks.
    void portClosed() {
        clockedModel.onPortClosed();
        view.deliverQueued(*dlg);
    }
    std::string indicator() const { return view.text(ids::kStatusAside); }

    // Declared before clockedModel, which is built with it; every "22:41:05 UTC" below comes from
    // this fixed time.
    FixedUtcClock clock{sys::UtcTime{2026, 12, 12, 22, 41, 5}};
    AppModel clockedModel{clock};
};

TEST_F(DlgMainLinkTest, IndicatorFollowsTheLinkThroughEachState) {
    EXPECT_EQ(indicator(), "Not connected");
    view.setText(ids::kPortList, "/dev/ttyUSB7");
    command(ids::kConnect);
    // Pressing Connect changes nothing shown; only the link's reports move the indicator.
    EXPECT_EQ(indicator(), "Not connected");  // nothing has happened yet
    report(StatusCode::OpeningPort);
    EXPECT_EQ(indicator(), "Opening /dev/ttyUSB7...");
    report(StatusCode::ErrorCannotOpenPort);
    EXPECT_EQ(indicator(), "Not connected");

    view.setChecked(ids::kBaud115200, true);
    connectTo("/dev/ttyUSB7");
    EXPECT_EQ(indicator(), "Connected: /dev/ttyUSB7, 115200 baud");
    // A second Connect is refused by the link and changes nothing shown.
    view.setText(ids::kPortList, "/dev/ttyUSB9");
    command(ids::kConnect);
    report(StatusCode::ErrorAlreadyConnected);
    EXPECT_EQ(indicator(), "Connected: /dev/ttyUSB7, 115200 baud");

    const std::string statusBefore = view.text(ids::kStatusLine);
    // Closed with no Disconnect pressed, the indicator says the link was lost, with the time and
    // the port.
    portClosed();  // nobody asked: the device went away
    EXPECT_EQ(indicator(), "Link lost at 22:41:05 UTC: /dev/ttyUSB7");
    EXPECT_EQ(view.text(ids::kStatusLine), statusBefore);  // the link's own texts stay its own

    view.setChecked(ids::kBaud115200, false);
    connectTo("/dev/ttyUSB9");
    EXPECT_EQ(indicator(), "Connected: /dev/ttyUSB9, 9600 baud");
    command(ids::kDisconnect);
    portClosed();
    report(StatusCode::ConnectionClosed);
    EXPECT_EQ(indicator(), "Not connected");

    // A handshake that fails closes the port; nothing was lost, it never worked.
    connectTo("/dev/ttyUSB9");
    view.setText(ids::kPortList, "/dev/ttyUSB9");
    portClosed();
    command(ids::kConnect);
    report(StatusCode::OpeningPort);
    report(StatusCode::Connecting);
    EXPECT_EQ(indicator(), "Connecting: /dev/ttyUSB9, 9600 baud...");
    report(StatusCode::ErrorNotSupportedDevice);
    portClosed();
    EXPECT_EQ(indicator(), "Not connected");
}

TEST_F(DlgMainLinkTest, ALostLinkDisablesTheControlsAndGreysWhatWasRead) {
    connectTo("/dev/ttyUSB7");
    command(ids::kTrackOn);
    EncoderPositions positions;
    positions.valid = 1;
    positions.raArcsec = 3600;
    clockedModel.onEncoderPositions(positions);
    view.deliverQueued(*dlg);
    EXPECT_TRUE(view.isEnabled(ids::kRaPositionArcsec));
    EXPECT_EQ(view.text(ids::kPositionsTime), "Read at 22:41:05 UTC");
    EXPECT_EQ(view.text(ids::kSettingsTime), "Read at 22:41:05 UTC");
    EXPECT_EQ(view.text(ids::kLastCommand), "Track on sent at 22:41:05 UTC");

    // Losing the port disables device controls, settings and position fields, keeps their texts,
    // and unchecks both tracking buttons.
    portClosed();
    for (const ControlId id : ids::deviceControlIds) {
        if (view.hasControl(id)) {
            EXPECT_FALSE(view.isEnabled(id)) << id;
        }
    }
    for (const ControlId id : ids::settingsFieldIds) EXPECT_FALSE(view.isEnabled(id)) << id;
    for (const ControlId id : ids::positionFieldIds) EXPECT_FALSE(view.isEnabled(id)) << id;
    EXPECT_EQ(view.text(ids::kRaPositionArcsec), "3600");  // kept, but greyed
    // What the controller does now is not known: neither tracking button shows pressed.
    EXPECT_FALSE(view.isChecked(ids::kTrackOn));
    EXPECT_FALSE(view.isChecked(ids::kTrackOff));

    // Connected again, the configuration is current; the old positions are not until read.
    connectTo("/dev/ttyUSB7");
    EXPECT_TRUE(view.isEnabled(ids::kStop));
    EXPECT_TRUE(view.isEnabled(ids::kRaGearRatio));
    EXPECT_FALSE(view.isEnabled(ids::kRaPositionArcsec));
}

TEST_F(DlgMainLinkTest, AReadingNotBackIsShownAsAwaitedWithItsAge) {
    connectTo("/dev/ttyUSB7");
    command(ids::kReadEncoders);
    EXPECT_EQ(view.text(ids::kPositionsTime), "Reading the encoders...");
    // The clock stays fixed, so the age counts ticks: after one tick the reading is still awaited,
    // and by the third it shows as 3 s old.
    dlg->onClockTick();
    EXPECT_EQ(view.text(ids::kPositionsTime), "Reading the encoders...");
    dlg->onClockTick();
    dlg->onClockTick();
    EXPECT_EQ(view.text(ids::kPositionsTime), "No reading yet, asked 3 s ago");
    EncoderPositions positions;
    positions.valid = 1;
    clockedModel.onEncoderPositions(positions);
    view.deliverQueued(*dlg);
    dlg->onClockTick();
    EXPECT_EQ(view.text(ids::kPositionsTime), "Read at 22:41:05 UTC");
}

TEST_F(DlgMainLinkTest, AMovingMountIsStoppedBeforeLeavingOnlyWhenTheOperatorSaysSo) {
    // Answer 0 stops first, 1 leaves the mount moving and -1 cancels. Disconnecting with 0 sends
    // stop then disconnect; closing with 0 returns false and closes the window only once the port
    // is reported closed; closing with 1 returns true at once.
    const struct {
        bool closing;
        int32_t answer;
        Calls calls;
        bool closesAtOnce;
    } rows[] = {
        {false, 0, {"stopMove(4)", "disconnect()"}, false},
        {false, 1, {"disconnect()"}, false},
        {false, -1, {}, false},
        {true, 0, {"stopMove(4)", "disconnect()"}, false},
        {true, 1, {}, true},
        {true, -1, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.closing) + " " + std::to_string(row.answer));
        connectTo("/dev/ttyUSB7");
        report(StatusCode::ManualMovement);
        view.questions.clear();
        view.closeRequests = 0;
        view.choiceAnswer = row.answer;
        bool closes = false;
        if (row.closing) {
            closes = dlg->onCloseRequested();
        } else {
            command(ids::kDisconnect);
        }
        EXPECT_EQ(view.questions.size(), 1u);
        EXPECT_EQ(link.calls, row.calls);
        EXPECT_EQ(closes, row.closesAtOnce);
        // After "stop first" the window closes once the port is closed, not before.
        EXPECT_EQ(view.closeRequests, 0);
        portClosed();
        EXPECT_EQ(view.closeRequests, row.closing && row.answer == 0 ? 1 : 0);
    }
}

// The question is modal, but the link's messages keep being handled: a port that closes
// meanwhile takes no stop, and the window does not wait for a close that was already told.
TEST_F(DlgMainLinkTest, APortThatClosesWhileTheQuestionIsOpenTakesNoStop) {
    for (const int32_t answer : {0, 1, -1}) {
        SCOPED_TRACE(answer);
        connectTo("/dev/ttyUSB7");
        report(StatusCode::ManualMovement);
        view.choiceAnswer = answer;
        view.closeRequests = 0;
        view.whileAsking = [&] { portClosed(); };
        EXPECT_EQ(dlg->onCloseRequested(), answer != -1);
        view.whileAsking = nullptr;
        EXPECT_TRUE(link.calls.empty());
        // Nothing left over closes the window later on.
        connectTo("/dev/ttyUSB7");
        command(ids::kDisconnect);
        portClosed();
        EXPECT_EQ(view.closeRequests, 0);
    }
}

// Reports pair with Connects in order: the refusal answers the ttyUSB8 attempt, so the opening
// that follows names ttyUSB9.
TEST_F(DlgMainLinkTest, EachConnectIsNamedByTheAnswerThatPairsWithIt) {
    connectTo("/dev/ttyUSB7");
    // Connect pressed again before the loss of the first port was reported: refused, then
    // the next one opens the port asked for last.
    view.setText(ids::kPortList, "/dev/ttyUSB8");
    command(ids::kConnect);
    view.setText(ids::kPortList, "/dev/ttyUSB9");
    command(ids::kConnect);
    report(StatusCode::ErrorAlreadyConnected);
    portClosed();
    report(StatusCode::OpeningPort);
    EXPECT_EQ(indicator(), "Opening /dev/ttyUSB9...");
}

TEST_F(DlgMainLinkTest, FineAdjustStepsByTheFormatLastSent) {
    connectTo("/dev/ttyUSB7");
    view.dialogScript = [](DialogKind kind, FakeView& dialog, iDialogLogic& logic) {
        if (kind == DialogKind::EncoderFormat) dialog.setText(format_dialog::kRaBitsPerRev, "20");
        return testing::press(logic, dialog, kOkCommand).value_or(-1);
    };
    command(ids::kEncoderFormat);
    // A format accepted with 20 RA bits sets the window copy to 2^20 counts per revolution, the
    // resolution fine adjust steps by afterwards.
    EXPECT_EQ(clockedModel.windowCopy.encoderSettings.raCountsPerRev, 1u << 20);
}

TEST_F(DlgMainLinkTest, NothingIsAskedWhenTheMountIsNotMoving) {
    connectTo("/dev/ttyUSB7");
    // Tracking, positioning and ready leave the mount not moving by hand, so closing and
    // disconnecting ask nothing.
    command(ids::kTrackOn);  // tracking alone is left as it is
    report(StatusCode::Positioning);
    report(StatusCode::Ready);
    link.calls.clear();
    EXPECT_TRUE(dlg->onCloseRequested());
    command(ids::kDisconnect);
    EXPECT_TRUE(view.questions.empty());
    EXPECT_EQ(link.calls, Calls{"disconnect()"});

    // Lost while moving: nothing could be sent any more, so nothing is asked.
    connectTo("/dev/ttyUSB7");
    // Moving when the port was lost, yet nothing can be sent any more, so nothing is asked.
    report(StatusCode::ManualMovement);
    portClosed();
    EXPECT_TRUE(dlg->onCloseRequested());
    EXPECT_TRUE(view.questions.empty());
}

TEST_F(DlgMainLinkTest, HoldToMoveMovesFromPressToReleaseAndClicksAlone) {
    connectTo("/dev/ttyUSB7");
    view.setPosition(ids::kSpeed, 20);
    // With hold-to-move off, press and release send nothing and the click alone starts the move at
    // the slider's speed, 20.
    dlg->onPadPressed(ids::kEast);
    dlg->onPadReleased(ids::kEast);
    command(ids::kEast);
    EXPECT_EQ(link.calls, Calls{"startMove(3,20)"});  // off: the pad as ever, click by click

    link.calls.clear();
    view.setChecked(ids::kHoldToMove, true);
    // With hold-to-move on, these four steps give exactly two calls: the start on press and one
    // stop; the click after the release moves nothing.
    dlg->onPadPressed(ids::kNorth);
    dlg->onPadReleased(ids::kNorth);
    command(ids::kNorth);  // the click that follows the release moves nothing
    dlg->onPadPressed(ids::kStop);
    EXPECT_EQ(link.calls, (Calls{"startMove(0,20)", "stopMove(4)"}));
}

}  // namespace
}  // namespace qv2::ui

