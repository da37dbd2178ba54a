/*
 * Loads an EncoderFormat record into the dialog's check boxes and six count fields. On Ok, it
 * writes the edited values back into the same record the dialog was built on. onCommand reads all
 * six counts through readCounts before it changes anything, so a bad entry leaves the record
 * exactly as it was. The flag bytes are rebuilt from the check boxes, keeping the one controller
 * bit the dialog does not show.
 */
#include "ui/encoder_format_dialog.h"

#include <string>

#include "ui/input_text.h"

namespace qv2::ui {

namespace {

using namespace format_dialog;

// Bit 2 is a flag the controller keeps that this dialog does not show; bits 3 to 7 are unused.
constexpr uint8_t kKeptFlagBits = 0x04;

// Pairs a count field's control with the name that its error message uses.
struct CountField {
    ControlId id;
    const char* name;
};

// In the order they are checked, which is the order they are read in.
constexpr CountField kCountFields[6] = {
    {kRaBitsPerRev, "RA bits per one revolution"}, {kRaRevBits, "RA bits for revolutions"},
    {kRaLeadingBits, "RA leading bits"},           {kDecBitsPerRev, "Dec bits per one revolution"},
    {kDecRevBits, "Dec bits for revolutions"},     {kDecLeadingBits, "Dec leading bits"},
};

// Starts from the kept bit of the previous flags and adds invert and Gray only for checked boxes.
// Any other previous bit is cleared, including an invert or Gray bit whose box is now unchecked.
uint8_t flagsFrom(const iView& view, ControlId invertData, ControlId grayFormat, uint8_t previous) {
    uint8_t flags = previous & kKeptFlagBits;
    if (view.isChecked(invertData)) flags |= kInvertData;
    if (view.isChecked(grayFormat)) flags |= kGrayFormat;
    return flags;
}

}  // namespace

void EncoderFormatDialog::initialise(iView& view) {
    view.setChecked(kRaInvertData, (format_.raFlags & kInvertData) != 0);
    view.setChecked(kRaGrayFormat, (format_.raFlags & kGrayFormat) != 0);
    view.setChecked(kDecInvertData, (format_.decFlags & kInvertData) != 0);
    view.setChecked(kDecGrayFormat, (format_.decFlags & kGrayFormat) != 0);
    view.setText(kRaBitsPerRev, decimalText(format_.raBitsPerRev));
    view.setText(kRaRevBits, decimalText(format_.raRevBits));
    view.setText(kRaLeadingBits, decimalText(format_.raLeadingBits));
    view.setText(kDecBitsPerRev, decimalText(format_.decBitsPerRev));
    view.setText(kDecRevBits, decimalText(format_.decRevBits));
    view.setText(kDecLeadingBits, decimalText(format_.decLeadingBits));
}

// Stops at the first field that fails, in kCountFields order, so the message names that field.
// Counts already stored in the array are then ignored by the caller.
bool EncoderFormatDialog::readCounts(iView& view, uint8_t (&counts)[6]) const {
    for (size_t i = 0; i < std::size(kCountFields); ++i) {
        const auto value = parseUnsignedDecimal(view.text(kCountFields[i].id), kLargestCount);
        if (!value) {
            view.reportInvalidInput(kCountFields[i].id, std::string(kCountFields[i].name) +
                                                            " must be a whole number from 0 to " +
                                                            decimalText(kLargestCount) + ".");
            return false;
        }
        // The narrowing cannot lose bits, because parseUnsignedDecimal has already rejected
        // anything above kLargestCount (255).
        counts[i] = static_cast<uint8_t>(*value);
    }
    return true;
}

std::optional<int32_t> EncoderFormatDialog::onCommand(iView& view, ControlId id) {
    switch (id) {
        case kOk: {
            uint8_t counts[6];
            // Reading the counts before touching the flags keeps the record unchanged on bad
            // input. nullopt keeps the dialog open after the error is reported.
            if (!readCounts(view, counts)) return std::nullopt;
            format_.raFlags = flagsFrom(view, kRaInvertData, kRaGrayFormat, format_.raFlags);
            format_.decFlags = flagsFrom(view, kDecInvertData, kDecGrayFormat, format_.decFlags);
            format_.raBitsPerRev = counts[0];
            format_.raRevBits = counts[1];
            format_.raLeadingBits = counts[2];
            format_.decBitsPerRev = counts[3];
            format_.decRevBits = counts[4];
            format_.decLeadingBits = counts[5];
            return kResultOk;
        }
        case kCancel:
            return kResultCancel;
        // Any other id, such as a check box being toggled, returns nullopt, so the dialog stays
        // open.
        default:
            return std::nullopt;
    }
}

}  // namespace qv2::ui
