#include "ui/dlg_main.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "model/status.h"
#include "sys/open_failure.h"
#include "ui/about_dialog.h"
#include "ui/encoder_format_dialog.h"
#include "ui/fine_adjust_dialog.h"
#include "ui/input_text.h"
#include "ui/meridian_flip_dialog.h"

namespace qv2::ui {

namespace {

namespace ids = main_window;

constexpr int32_t kLastStatusCode = 17;
constexpr int32_t kRaChannel = 0;
constexpr int32_t kDecChannel = 1;
constexpr uint8_t kRaBit = 0x01;
constexpr uint8_t kDecBit = 0x02;
// A reading not back within this many seconds is shown as awaited, with its age.
constexpr int32_t kReadingPatience = 2;

bool isPadArrow(ControlId id) {
    return id == ids::kNorth || id == ids::kSouth || id == ids::kEast || id == ids::kWest;
}

// The east button sits left of the pad and the west button right of it.
int32_t directionOf(ControlId id) {
    switch (id) {
        case ids::kNorth:
            return kNorth;
        case ids::kSouth:
            return kSouth;
        case ids::kEast:
            return kEast;
        default:
            return kWest;
    }
}

}  // namespace

DlgMain::DlgMain(iQV2Control& link, AppModel& model, sys::PortDirectory& ports, SerialPortLister lister)
    : link_(link), model_(model), portChooser_(ports, lister), positioning_(link, model), formatAssistant_(link, model) {}

void DlgMain::initialise(iMainView& view) {
    view_ = &view;
    // The arrow images of the direction pad belong to the face.
    view.setRange(ids::kSpeed, kSpeedMinimum, kSpeedMaximum);
    view.setPosition(ids::kSpeed, kSpeedAtStart);
    view.setChecked(ids::kTrackOn, false);
    view.setChecked(ids::kTrackOff, true);
    positioning_.initialise(view);
    formatAssistant_.initialise(view);
    enableDeviceControls(false);
    markCurrent(ids::settingsFieldIds, false);
    markCurrent(ids::positionFieldIds, false);
    view.setChecked(ids::kHoldToMove, false);
    fillPortList();
    view.setText(ids::kStatusAside, linkState_.text());
    logPanel_.attach(view);
    monitor_.initialise(view);
    postTarget_.store(&view);
}

void DlgMain::detachView() {
    postTarget_.store(nullptr);
    logPanel_.detach();
    monitor_.detach();
    formatAssistant_.detachView();
    view_ = nullptr;
}

void DlgMain::postUserMessage(uint32_t kind, int32_t value) {
    if (iMainView* view = postTarget_.load()) view->postUserMessage(kind, value);
}

void DlgMain::onUserMessage(uint32_t kind, int32_t value) {
    if (kind == LogPanel::kTraceWaiting) {
        logPanel_.takeTrace();
        return;
    }
    model_.handleUserMessage(kind, value);
}


void DlgMain::enableDeviceControls(bool enable) {
    for (const ControlId id : ids::deviceControlIds) {
        if (view_->hasControl(id)) view_->setEnabled(id, enable);
    }
    for (const ControlId id : positioning_panel::deviceControlIds) {
        if (view_->hasControl(id)) view_->setEnabled(id, enable);
    }
    settingsBackup_.enable(*view_, enable);
}

// Values from a connection that is over stay readable but greyed: never shown as live.
void DlgMain::markCurrent(std::span<const ControlId> fieldIds, bool current) {
    for (const ControlId id : fieldIds) view_->setEnabled(id, current);
}

void DlgMain::showLinkState() {
    const std::string text = linkState_.text();
    // The statuses tell every other change; a loss has none of its own.
    if (linkState_.state() == LinkState::Lost && text != view_->text(ids::kStatusAside)) logPanel_.note(text);
    view_->setText(ids::kStatusAside, text);
}

void DlgMain::noteSent(std::string_view what) {
    // Not connected: the link answers "Not connected yet" and nothing was sent.
    if (!linkState_.connected()) return;
    view_->setText(ids::kLastCommand, std::string(what) + " sent at " + timeText());
    logPanel_.note(std::string(what) + " sent");
}

std::string DlgMain::timeText() const {
    const sys::UtcTime now = model_.clock().now();
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d UTC", static_cast<int>(now.hour),
                  static_cast<int>(now.minute), static_cast<int>(now.second));
    return text;
}

void DlgMain::fillPortList() {
    portChooser_.refresh();
    view_->setEntries(ids::kPortList, portChooser_.entries());
    view_->selectEntry(ids::kPortList, portChooser_.defaultEntry());
}

void DlgMain::refreshPortList() {
    if (view_ == nullptr) return;
    const std::string current = view_->text(ids::kPortList);
    portChooser_.refresh();
    view_->setEntries(ids::kPortList, portChooser_.entries());
    view_->setText(ids::kPortList, current);
}

bool DlgMain::onCommand(ControlId id) {
    if (view_ == nullptr) return false;
    switch (id) {
        case ids::kAbout: {
            AboutDialog about;
            view_->runDialog(DialogKind::About, about);
            return true;
        }
        case ids::kConnect:
            connect();
            return true;
        case ids::kDisconnect:
            disconnect();
            return true;
        case ids::kStop:
            link_.stopMove(kAllAxes);
            return true;
        case ids::kNorth:
        case ids::kSouth:
        case ids::kEast:
        case ids::kWest:
            // Held, the pad moves from press to release instead of click by click.
            if (!holdToMove()) startMove(directionOf(id));
            return true;
        case ids::kHoldToMove:
            return true;
        case ids::kEncoderFormat:
            editEncoderFormat();
            return true;
        case ids::kReadEncoders:
            link_.readEncoders(0);
            if (linkState_.connected()) {
                readingAwaited_ = true;
                secondsAwaitingReading_ = 0;
                view_->setText(ids::kPositionsTime, "Reading the encoders...");
            }
            return true;
        case ids::kReadEncodersMode1:
            link_.readEncoders(1);
            return true;
        case ids::kReadEncodersMode2:
            link_.readEncoders(2);
            return true;
        case ids::kSetCalibration:
            writeCalibration();
            return true;
        case ids::kRaReverseMotor:
        case ids::kDecReverseMotor:
            setMotorReverse();
            return true;
        case ids::kRaFineAdjust:
            showFineAdjust(kRaChannel);
            return true;
        case ids::kDecFineAdjust:
            showFineAdjust(kDecChannel);
            return true;
        case ids::kTrackOn:
            setTracking(true);
            return true;
        case ids::kTrackOff:
            setTracking(false);
            return true;
        case ids::kStoreSettings:
            link_.storeSettings();
            noteSent("Save settings");
            return true;
        default:
            if (id == format_assistant::kStart) {
                // The assistant runs the monitor flat out and then gives it back to its panel.
                const int32_t interval = monitor_.running() ? monitor_.chosenInterval() : -1;
                formatAssistant_.setMonitorToRestore(
                    interval, monitor_.running() && view_->isChecked(monitor_panel::kWithMotor) ? 1 : 0);
            }
            if (formatAssistant_.onCommand(id)) {
                monitor_.setHeldByAssistant(formatAssistant_.running());
                if (const auto applied = formatAssistant_.takeAppliedFormat()) showFormatSent(*applied);
                return true;
            }
            return logPanel_.onCommand(id) || positioning_.onCommand(*view_, id) || monitor_.onCommand(id) ||
                   settingsBackup_.onCommand(*view_, id);
    }
}

void DlgMain::connect() {
    std::string problem;
    const int32_t portNumber = portChooser_.portNumberFor(view_->text(ids::kPortList), problem);
    if (portNumber == 0) {
        view_->reportInvalidInput(ids::kPortList, problem);
        return;
    }
    const int32_t baudRate = view_->isChecked(ids::kBaud115200) ? kFastBaudRate : kSlowBaudRate;
    linkState_.connectAsked(view_->text(ids::kPortList), baudRate);
    model_.connect(portNumber, baudRate);
}

void DlgMain::disconnect() {
    const LeaveAnswer answer = askBeforeLeaving(Leaving::Disconnect);
    if (answer == LeaveAnswer::Stay) return;
    if (answer == LeaveAnswer::StopFirst) link_.stopMove(kAllAxes);
    linkState_.disconnectAsked();
    link_.disconnect();
}

bool DlgMain::onCloseRequested() {
    if (view_ == nullptr) return true;
    switch (askBeforeLeaving(Leaving::CloseWindow)) {
        case LeaveAnswer::LeaveMoving:
            return true;
        case LeaveAnswer::Stay:
            return false;
        case LeaveAnswer::StopFirst:
            // The stop goes out before the port closes (closing lets written frames leave);
            // the window goes once the link says the port is closed.
            link_.stopMove(kAllAxes);
            linkState_.disconnectAsked();
            link_.disconnect();
            closeWhenPortClosed_ = true;
            return false;
    }
    return true;
}

// Nothing is sent without the operator's answer. Tracking alone is not asked about: a
// closed tool leaves tracking as it was.
DlgMain::LeaveAnswer DlgMain::askBeforeLeaving(Leaving leaving) {
    if (!mountMoving_ || !linkState_.connected()) return LeaveAnswer::LeaveMoving;
    const bool closing = leaving == Leaving::CloseWindow;
    const int32_t choice = view_->askChoice(
        closing ? "The mount is moving. Stop it before the window closes?"
                : "The mount is moving. Stop it before disconnecting?",
        closing ? "Stop the mount, then close" : "Stop the mount, then disconnect",
        closing ? "Close and leave it moving" : "Disconnect and leave it moving");
    // The question is modal but the link's messages keep coming: a port that closed meanwhile
    // can take no stop, and no close of it will be reported again.
    if (!linkState_.connected()) return choice < 0 ? LeaveAnswer::Stay : LeaveAnswer::LeaveMoving;
    if (choice == 0) return LeaveAnswer::StopFirst;
    if (choice == 1) return LeaveAnswer::LeaveMoving;
    return LeaveAnswer::Stay;
}

void DlgMain::startMove(int32_t direction) {
    link_.startMove(direction, view_->position(ids::kSpeed));
}

bool DlgMain::holdToMove() const {
    return view_->isChecked(ids::kHoldToMove);
}

void DlgMain::onPadPressed(ControlId id) {
    if (view_ == nullptr || !isPadArrow(id) || !holdToMove()) return;
    startMove(directionOf(id));
}

void DlgMain::onPadReleased(ControlId id) {
    if (view_ == nullptr || !isPadArrow(id) || !holdToMove()) return;
    link_.stopMove(kAllAxes);
}

void DlgMain::onClockTick() {
    if (view_ == nullptr) return;
    positioning_.onClockTick(*view_);
    formatAssistant_.onClockTick(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
    monitor_.setHeldByAssistant(formatAssistant_.running());
    if (!readingAwaited_) return;
    ++secondsAwaitingReading_;
    if (secondsAwaitingReading_ >= kReadingPatience)
        view_->setText(ids::kPositionsTime,
                       "No reading yet, asked " + std::to_string(secondsAwaitingReading_) + " s ago");
}

void DlgMain::editEncoderFormat() {
    // Edited on a copy: the window shows only a format the controller has been sent.
    EncoderFormat format = model_.windowCopy.encoderSettings.format;
    EncoderFormatDialog dialog(format);
    if (view_->runDialog(DialogKind::EncoderFormat, dialog) != EncoderFormatDialog::kResultOk) return;
    if (linkState_.connected()) showFormat(format);
    const EncoderWireFormat wire = wireOrder(format);
    link_.writeEncoderFormat(wire.bytes[0], wire.bytes[1], wire.bytes[2], wire.bytes[3], wire.bytes[4],
                             wire.bytes[5], wire.bytes[6], wire.bytes[7]);
    noteSent("Encoder data format");
}

void DlgMain::showResolution(ControlId bitsId, ControlId countsId, uint32_t bits) {
    view_->setText(bitsId, decimalText(bits));
    view_->setText(countsId, powerOfTwoText(bits));
}

void DlgMain::writeCalibration() {
    const auto raOffset = parseUnsignedDecimal(view_->text(ids::kRaOffset), kLargestOffset);
    const auto decOffset = parseUnsignedDecimal(view_->text(ids::kDecOffset), kLargestOffset);
    if (!raOffset || !decOffset) {
        // An earlier outcome on the status line must not pass for this one's.
        view_->setText(ids::kStatusLine, "");
        view_->setText(ids::kLastCommand, "Encoder calibration not sent: an offset is not a number in range");
    }
    if (!raOffset) {
        view_->reportInvalidInput(ids::kRaOffset, "The RA encoder offset must be a whole number from 0 to " +
                                                      decimalText(kLargestOffset) + ".");
        return;
    }
    if (!decOffset) {
        view_->reportInvalidInput(
            ids::kDecOffset,
            "The Dec encoder offset must be a whole number from 0 to " + decimalText(kLargestOffset) + ".");
        return;
    }
    int32_t reverseFlags = 0;
    if (view_->isChecked(ids::kRaReverseEncoder)) reverseFlags |= kRaBit;
    if (view_->isChecked(ids::kDecReverseEncoder)) reverseFlags |= kDecBit;
    link_.writeEncoderCalibration(reverseFlags, static_cast<uint32_t>(*raOffset),
                                  static_cast<uint32_t>(*decOffset));
    noteSent("Encoder calibration");
}

void DlgMain::setMotorReverse() {
    int32_t flags = 0;
    if (view_->isChecked(ids::kRaReverseMotor)) flags |= kRaBit;
    if (view_->isChecked(ids::kDecReverseMotor)) flags |= kDecBit;
    link_.setMotorReverse(flags, model_.windowCopy.deviceInfo.motorReverseCompanion);
    noteSent("Reverse motor flags " + std::to_string(flags));
}

void DlgMain::setTracking(bool on) {
    view_->setChecked(ids::kTrackOn, on);
    view_->setChecked(ids::kTrackOff, !on);
    link_.setTracking(on ? 1 : 0);
    noteSent(on ? "Track on" : "Track off");
}

// The dialog starts from the offset field when it holds a valid offset: that is what "Set enc.
// calibration" sends, whether the operator typed it or an earlier adjustment put it there;
// starting from the controller's offset instead would throw that away on Ok. The new offset
// goes back into the field; only "Set enc. calibration" sends it.
void DlgMain::showFineAdjust(int32_t channel) {
    const EncoderSettings& settings = model_.windowCopy.encoderSettings;
    const ControlId field = channel == kRaChannel ? ids::kRaOffset : ids::kDecOffset;
    OffsetAdjustRecord record;
    record.channel = channel;
    record.countsPerRev = channel == kRaChannel ? settings.raCountsPerRev : settings.decCountsPerRev;
    const auto typed = parseUnsignedDecimal(view_->text(field), kLargestOffset);
    record.offset =
        typed ? *typed
              : (channel == kRaChannel ? settings.calibration.raOffset : settings.calibration.decOffset);
    FineAdjustDialog dialog(record);
    if (view_->runDialog(DialogKind::FineAdjustOffset, dialog) != FineAdjustDialog::kResultOk) return;
    view_->setText(field, decimalText(record.newOffset));
}

void DlgMain::showStatus(int32_t code) {
    if (view_ == nullptr) return;
    logPanel_.logStatus(code);
    formatAssistant_.onStatus(code);
    monitor_.setHeldByAssistant(formatAssistant_.running());
    // The code travels as a 16-bit value: only its low half counts.
    const auto shown = static_cast<uint16_t>(code);
    if (shown <= kLastStatusCode) view_->setText(ids::kStatusLine, statusText(shown));
    switch (static_cast<StatusCode>(shown)) {
        case StatusCode::ManualMovement:
        case StatusCode::Positioning:
            mountMoving_ = true;
            break;
        case StatusCode::Ready:
            mountMoving_ = false;
            break;
        default:
            break;
    }
    linkState_.onStatus(code);
    showLinkState();
    settingsBackup_.onStatus(*view_, code);
}

void DlgMain::onConnected(int32_t statusCode) {
    if (view_ == nullptr) return;
    linkState_.onConnected();
    closeWhenPortClosed_ = false;
    enableDeviceControls(true);
    monitor_.onConnected();
    showStatus(statusCode);
    markCurrent(ids::settingsFieldIds, true);
    view_->setText(ids::kSettingsTime, "Read at " + timeText());
    const DeviceInfo& info = model_.windowCopy.deviceInfo;
    const EncoderSettings& settings = model_.windowCopy.encoderSettings;
    view_->setText(ids::kRaGearRatio, decimalText(info.raGearRatio));
    view_->setText(ids::kDecGearRatio, decimalText(info.decGearRatio));
    view_->setText(ids::kRaMicrosteps, decimalText(info.raMicrosteps));
    view_->setText(ids::kDecMicrosteps, decimalText(info.decMicrosteps));
    view_->setText(ids::kRaBitsPerRev, decimalText(settings.format.raBitsPerRev));
    view_->setText(ids::kRaCountsPerRev, decimalText(settings.raCountsPerRev));
    view_->setText(ids::kDecBitsPerRev, decimalText(settings.format.decBitsPerRev));
    view_->setText(ids::kDecCountsPerRev, decimalText(settings.decCountsPerRev));
    view_->setChecked(ids::kRaReverseMotor, (info.motorReverse & kRaBit) != 0);
    view_->setChecked(ids::kDecReverseMotor, (info.motorReverse & kDecBit) != 0);
    view_->setText(ids::kRaOffset, decimalText(settings.calibration.raOffset));
    view_->setText(ids::kDecOffset, decimalText(settings.calibration.decOffset));
    view_->setChecked(ids::kRaReverseEncoder, (settings.calibration.reverseFlags & kRaBit) != 0);
    view_->setChecked(ids::kDecReverseEncoder, (settings.calibration.reverseFlags & kDecBit) != 0);
    formatAssistant_.onConnected();
}

// A format sent to the controller becomes the window's copy and its fields.
void DlgMain::showFormat(const EncoderFormat& format) {
    EncoderSettings& settings = model_.windowCopy.encoderSettings;
    settings.format = format;
    // As the link counts them after a handshake; fine adjust steps by them.
    settings.raCountsPerRev = uint64_t{1} << (format.raBitsPerRev % 64);
    settings.decCountsPerRev = uint64_t{1} << (format.decBitsPerRev % 64);
    showResolution(ids::kRaBitsPerRev, ids::kRaCountsPerRev, format.raBitsPerRev);
    showResolution(ids::kDecBitsPerRev, ids::kDecCountsPerRev, format.decBitsPerRev);
}

// A format written from outside the format dialog (the format assistant), shown as the
// dialog's own is.
void DlgMain::showFormatSent(const EncoderFormat& format) {
    showFormat(format);
    noteSent("Encoder data format (format assistant)");
}

void DlgMain::askMeridianFlip(int32_t question) {
    if (view_ == nullptr) return;
    MeridianFlipDialog dialog(question);
    view_->runDialog(DialogKind::MeridianFlip, dialog);
    link_.answerMeridianFlip(static_cast<int16_t>(dialog.answer()));
}

void DlgMain::onEncoderPositions(const EncoderPositions& positions) {
    if (view_ == nullptr || positions.valid != 1) return;
    readingAwaited_ = false;
    markCurrent(ids::positionFieldIds, true);
    view_->setText(ids::kPositionsTime, "Read at " + timeText());
    view_->setText(ids::kRaPositionCount, decimalText(static_cast<uint32_t>(positions.raCount)));
    view_->setText(ids::kRaPositionArcsec, decimalText(positions.raArcsec));
    view_->setText(ids::kRaPositionDms, dmsText(positions.raArcsec));
    view_->setText(ids::kDecPositionCount, decimalText(static_cast<uint32_t>(positions.decCount)));
    view_->setText(ids::kDecPositionArcsec, decimalText(positions.decArcsec));
    view_->setText(ids::kDecPositionDms, dmsText(positions.decArcsec));
}

void DlgMain::onPortClosed() {
    if (view_ == nullptr) return;
    formatAssistant_.onPortClosed();
    monitor_.setHeldByAssistant(formatAssistant_.running());
    linkState_.onPortClosed(timeText());
    showLinkState();
    mountMoving_ = false;
    readingAwaited_ = false;
    settingsBackup_.onPortClosed();
    // As at the start: nothing can be sent, and nothing shown is current any more. Neither
    // tracking button shows pressed: what the controller does now is not known.
    enableDeviceControls(false);
    monitor_.onPortClosed();
    markCurrent(ids::settingsFieldIds, false);
    markCurrent(ids::positionFieldIds, false);
    view_->setChecked(ids::kTrackOn, false);
    view_->setChecked(ids::kTrackOff, false);
    if (closeWhenPortClosed_) {
        closeWhenPortClosed_ = false;
        view_->closeWindow();
    }
}

void DlgMain::onSettingsRead() {
    if (view_ == nullptr) return;
    settingsBackup_.onSettingsRead(*view_);
}

void DlgMain::onMonitorSamples(const MonitorSample* samples, size_t count, uint32_t dropped) {
    if (view_ == nullptr) return;
    monitor_.onSamples(samples, count, dropped);
    formatAssistant_.onMonitorSamples(samples, count);
    monitor_.setHeldByAssistant(formatAssistant_.running());
}

// The status line keeps its one text; the why, with the path and the fix, goes into a box
// the operator has to see before trying again.
void DlgMain::onPortOpenFailed(int32_t portNumber, int32_t reason, int32_t systemError) {
    if (view_ == nullptr) return;
    const std::string text =
        sys::openFailureText(portChooser_.pathOf(portNumber), sys::openFailureFromNumber(reason), systemError);
    logPanel_.note(text);
    view_->showMessage(text);
}

}  // namespace qv2::ui
