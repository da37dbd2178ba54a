#include "ui/dlg_main.h"

#include <string>

#include "model/status.h"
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

}  // namespace

DlgMain::DlgMain(iQV2Control& link, AppModel& model, sys::PortDirectory& ports, SerialPortLister lister)
    : link_(link), model_(model), portChooser_(ports, lister), positioning_(link, model) {}

void DlgMain::initialise(iMainView& view) {
    view_ = &view;
    // The arrow images of the direction pad belong to the face.
    view.setRange(ids::kSpeed, kSpeedMinimum, kSpeedMaximum);
    view.setPosition(ids::kSpeed, kSpeedAtStart);
    view.setChecked(ids::kTrackOn, false);
    view.setChecked(ids::kTrackOff, true);
    positioning_.initialise(view);
    enableDeviceControls(false);
    fillPortList();
    postTarget_.store(&view);
}

void DlgMain::detachView() {
    postTarget_.store(nullptr);
    view_ = nullptr;
}

void DlgMain::postUserMessage(uint32_t kind, int32_t value) {
    if (iMainView* view = postTarget_.load()) view->postUserMessage(kind, value);
}

void DlgMain::onUserMessage(uint32_t kind, int32_t value) {
    model_.handleUserMessage(kind, value);
}

void DlgMain::onClockTick() {
    if (view_ != nullptr) positioning_.onClockTick(*view_);
}

void DlgMain::enableDeviceControls(bool enable) {
    for (const ControlId id : ids::deviceControlIds) {
        if (view_->hasControl(id)) view_->setEnabled(id, enable);
    }
    for (const ControlId id : positioning_panel::deviceControlIds) {
        if (view_->hasControl(id)) view_->setEnabled(id, enable);
    }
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
            link_.disconnect();
            return true;
        case ids::kStop:
            link_.stopMove(kAllAxes);
            return true;
        case ids::kNorth:
            startMove(kNorth);
            return true;
        case ids::kSouth:
            startMove(kSouth);
            return true;
        // The east button sits left of the pad and the west button right of it.
        case ids::kEast:
            startMove(kEast);
            return true;
        case ids::kWest:
            startMove(kWest);
            return true;
        case ids::kEncoderFormat:
            editEncoderFormat();
            return true;
        case ids::kReadEncoders:
            link_.readEncoders(0);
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
            return true;
        default:
            return positioning_.onCommand(*view_, id);
    }
}

void DlgMain::connect() {
    std::string problem;
    const int32_t portNumber = portChooser_.portNumberFor(view_->text(ids::kPortList), problem);
    if (portNumber == 0) {
        view_->reportInvalidInput(ids::kPortList, problem);
        return;
    }
    model_.connect(portNumber, view_->isChecked(ids::kBaud115200) ? kFastBaudRate : kSlowBaudRate);
}

void DlgMain::startMove(int32_t direction) {
    link_.startMove(direction, view_->position(ids::kSpeed));
}

void DlgMain::editEncoderFormat() {
    EncoderFormat& format = model_.windowCopy.encoderSettings.format;
    EncoderFormatDialog dialog(format);
    if (view_->runDialog(DialogKind::EncoderFormat, dialog) != EncoderFormatDialog::kResultOk) return;
    showResolution(ids::kRaBitsPerRev, ids::kRaCountsPerRev, format.raBitsPerRev);
    showResolution(ids::kDecBitsPerRev, ids::kDecCountsPerRev, format.decBitsPerRev);
    const EncoderWireFormat wire = wireOrder(format);
    link_.writeEncoderFormat(wire.bytes[0], wire.bytes[1], wire.bytes[2], wire.bytes[3], wire.bytes[4],
                             wire.bytes[5], wire.bytes[6], wire.bytes[7]);
}

void DlgMain::showResolution(ControlId bitsId, ControlId countsId, uint32_t bits) {
    view_->setText(bitsId, decimalText(bits));
    view_->setText(countsId, powerOfTwoText(bits));
}

void DlgMain::writeCalibration() {
    const auto raOffset = parseUnsignedDecimal(view_->text(ids::kRaOffset), kLargestOffset);
    if (!raOffset) {
        view_->reportInvalidInput(ids::kRaOffset, "The RA encoder offset must be a whole number from 0 to " +
                                                      decimalText(kLargestOffset) + ".");
        return;
    }
    const auto decOffset = parseUnsignedDecimal(view_->text(ids::kDecOffset), kLargestOffset);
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
}

void DlgMain::setMotorReverse() {
    int32_t flags = 0;
    if (view_->isChecked(ids::kRaReverseMotor)) flags |= kRaBit;
    if (view_->isChecked(ids::kDecReverseMotor)) flags |= kDecBit;
    link_.setMotorReverse(flags, model_.windowCopy.deviceInfo.motorReverseCompanion);
}

void DlgMain::setTracking(bool on) {
    view_->setChecked(ids::kTrackOn, on);
    view_->setChecked(ids::kTrackOff, !on);
    link_.setTracking(on ? 1 : 0);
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
    // The code travels as a 16-bit value: only its low half counts.
    const auto shown = static_cast<uint16_t>(code);
    if (shown <= kLastStatusCode) view_->setText(ids::kStatusLine, statusText(shown));
}

void DlgMain::onConnected(int32_t statusCode) {
    if (view_ == nullptr) return;
    enableDeviceControls(true);
    showStatus(statusCode);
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
}

void DlgMain::askMeridianFlip(int32_t question) {
    if (view_ == nullptr) return;
    MeridianFlipDialog dialog(question);
    view_->runDialog(DialogKind::MeridianFlip, dialog);
    link_.answerMeridianFlip(static_cast<int16_t>(dialog.answer()));
}

void DlgMain::onEncoderPositions(const EncoderPositions& positions) {
    if (view_ == nullptr || positions.valid != 1) return;
    view_->setText(ids::kRaPositionCount, decimalText(static_cast<uint32_t>(positions.raCount)));
    view_->setText(ids::kRaPositionArcsec, decimalText(positions.raArcsec));
    view_->setText(ids::kRaPositionDms, dmsText(positions.raArcsec));
    view_->setText(ids::kDecPositionCount, decimalText(static_cast<uint32_t>(positions.decCount)));
    view_->setText(ids::kDecPositionArcsec, decimalText(positions.decArcsec));
    view_->setText(ids::kDecPositionDms, dmsText(positions.decArcsec));
}

}  // namespace qv2::ui
