// The four secondary dialogs' logic, each on an in-memory view of its template.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_view.h"
#include "model/records.h"
#include "ui/about_dialog.h"
#include "ui/encoder_format_dialog.h"
#include "ui/fine_adjust_dialog.h"
#include "ui/meridian_flip_dialog.h"
#include "ui/product_info.h"

namespace qv2::ui {
namespace {

using testing::FakeView;
using testing::press;

// --- Encoder data format ---------------------------------------------------------------

namespace f = format_dialog;

// The constructor's bytes follow the order the checks bear out: RA flags, Dec flags, RA leading
// bits, RA bits per revolution, RA revolution bits, Dec leading bits, Dec bits per revolution, Dec
// revolution bits. In each flags byte bit 0 drives the invert box and bit 1 the Gray box, so 0x05
// shows RA inverted but not Gray, and 0xF8, with neither bit set, leaves both Dec boxes clear.
TEST(EncoderFormatDialog, ShowsTheFormatAndOkKeepsBit2AndClearsTheUnusedBits) {
    EncoderFormat format{0x05, 0xF8, 12, 25, 0, 9, 17, 3};
    EncoderFormatDialog dialog(format);
    FakeView view(FakeView::idsOf(DialogKind::EncoderFormat));
    dialog.initialise(view);
    EXPECT_TRUE(view.isChecked(f::kRaInvertData));
    EXPECT_FALSE(view.isChecked(f::kRaGrayFormat));
    EXPECT_FALSE(view.isChecked(f::kDecInvertData));
    EXPECT_FALSE(view.isChecked(f::kDecGrayFormat));
    EXPECT_EQ(view.text(f::kRaBitsPerRev), "25");
    EXPECT_EQ(view.text(f::kRaRevBits), "0");
    EXPECT_EQ(view.text(f::kRaLeadingBits), "12");
    EXPECT_EQ(view.text(f::kDecBitsPerRev), "17");
    EXPECT_EQ(view.text(f::kDecRevBits), "3");
    EXPECT_EQ(view.text(f::kDecLeadingBits), "9");

    // Ok keeps bit 2 of each flags byte and drops bits 3 to 7: 0x05 with Gray ticked gains bit 1
    // and becomes 0x07, while 0xF8 keeps only the new Gray bit and becomes 0x02. " 0 " is accepted
    // once its spaces are trimmed, and 255, the top of a byte, is taken as it is.
    view.setChecked(f::kRaGrayFormat, true);
    view.setChecked(f::kDecGrayFormat, true);
    view.setText(f::kRaRevBits, "255");
    view.setText(f::kDecLeadingBits, " 0 ");
    EXPECT_EQ(press(dialog, view, f::kOk), EncoderFormatDialog::kResultOk);

    const EncoderFormat expected{0x07, 0x02, 12, 25, 255, 0, 17, 3};
    // memcmp covers all eight bytes, so a change to any byte, shown or not, fails here.
    EXPECT_EQ(std::memcmp(&format, &expected, sizeof format), 0);
}

TEST(EncoderFormatDialog, CancelLeavesAllEightBytesAfterEdits) {
    const EncoderFormat before{0x05, 0x06, 1, 2, 3, 4, 5, 6};
    EncoderFormat format = before;
    EncoderFormatDialog dialog(format);
    FakeView view(FakeView::idsOf(DialogKind::EncoderFormat));
    dialog.initialise(view);
    // Every box is flipped and every count set to 99, a value Ok would accept, so only Cancel
    // accounts for the bytes staying as they were.
    for (const ControlId id : {f::kRaInvertData, f::kRaGrayFormat, f::kDecInvertData, f::kDecGrayFormat}) {
        view.setChecked(id, !view.isChecked(id));
    }
    for (const ControlId id : {f::kRaBitsPerRev, f::kRaRevBits, f::kRaLeadingBits, f::kDecBitsPerRev,
                               f::kDecRevBits, f::kDecLeadingBits}) {
        view.setText(id, "99");
    }
    EXPECT_EQ(press(dialog, view, f::kCancel), EncoderFormatDialog::kResultCancel);
    EXPECT_EQ(std::memcmp(&format, &before, sizeof format), 0);
}

TEST(EncoderFormatDialog, OkWithACountThatIsNotANumberFrom0To255ChangesNothing) {
    // Each text fails in one way: above 255, signed, not digits, empty or blank, a fraction, an
    // explicit plus sign, or a space between digits; spaces around a number alone are accepted, as
    // the first test shows.
    const char* bad[] = {"300", "256", "-5", "abc", "", "  ", "1.5", "+3", "2 5"};
    for (const ControlId field : {f::kRaBitsPerRev, f::kDecLeadingBits}) {
        for (const char* text : bad) {
            SCOPED_TRACE(std::string("field ") + std::to_string(field) + " text '" + text + "'");
            const EncoderFormat before{0x05, 0x06, 1, 2, 3, 4, 5, 6};
            EncoderFormat format = before;
            EncoderFormatDialog dialog(format);
            FakeView view(FakeView::idsOf(DialogKind::EncoderFormat));
            dialog.initialise(view);
            // The Gray box is ticked as well, so the unchanged bytes prove the whole Ok is
            // refused, not only the bad field.
            view.setChecked(f::kRaGrayFormat, true);
            view.setText(field, text);
            EXPECT_EQ(press(dialog, view, f::kOk), std::nullopt);
            EXPECT_EQ(std::memcmp(&format, &before, sizeof format), 0);
            // Exactly one invalid-input report, tied to the field that was bad, whose message
            // names the allowed range.
            ASSERT_EQ(view.invalidInputs.size(), 1u);
            EXPECT_EQ(view.invalidInputs[0].first, field);
            EXPECT_NE(view.invalidInputs[0].second.find("0 to 255"), std::string::npos);
        }
    }
}

// --- Fine adjust encoder offset --------------------------------------------------------

namespace fa = fine_adjust_dialog;

// Channel 0 is named RA and any other value Dec, 1 and 7 alike. Arcseconds follow from the tenths:
// 2^23 of 2^24 counts is half a turn, 6480000 tenths, 648000 s, +180:00:00. With 12960000 counts
// per turn each count is a tenth, so 5 counts show as 1 s and 4 as 0 s.
TEST(FineAdjustDialog, ShowsTheOffsetThreeWaysInBothRows) {
    const struct {
        int32_t channel;
        uint64_t countsPerRev;
        uint64_t offset;
        const char* name;
        uint32_t tenths;
        const char* counts;
        const char* arcsec;
        const char* dms;
    } rows[] = {
        {1, uint64_t{1} << 24, 0, "Dec", 0, "0", "0", "+00:00:00"},
        {0, 1296000, 1, "RA", 10, "1", "1", "+00:00:01"},
        {0, uint64_t{1} << 24, uint64_t{1} << 23, "RA", 6480000, "8388608", "648000", "+180:00:00"},
        {7, 1296000, 45296, "Dec", 452960, "45296", "45296", "+12:34:56"},
        {0, 0, 5, "RA", 0, "5", "0", "+00:00:00"},             // no resolution known yet
        {0, 1296000 * 10, 5, "RA", 5, "5", "1", "+00:00:01"},  // half an arcsecond rounds up
        {0, 1296000 * 10, 4, "RA", 4, "4", "0", "+00:00:00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.counts);
        // The three trailing fields start at 99, so the checks prove that initialise overwrites
        // both tenths values instead of passing by a match left over.
        OffsetAdjustRecord record{row.channel, row.countsPerRev, row.offset, 99, 99, 99};
        FineAdjustDialog dialog(record);
        FakeView view(FakeView::idsOf(DialogKind::FineAdjustOffset));
        dialog.initialise(view);
        EXPECT_EQ(view.text(fa::kChannel), row.name);
        EXPECT_EQ(record.tenthsBefore, row.tenths);
        EXPECT_EQ(record.tenthsAfter, row.tenths);
        for (const ControlId id : {fa::kOriginalCounts, fa::kNewCounts}) EXPECT_EQ(view.text(id), row.counts);
        for (const ControlId id : {fa::kOriginalArcsec, fa::kNewArcsec}) EXPECT_EQ(view.text(id), row.arcsec);
        for (const ControlId id : {fa::kOriginalDms, fa::kNewDms}) EXPECT_EQ(view.text(id), row.dms);
    }
}

// Steps by button index: 0 is "0.1 sec", 6 is "10 degs".
ControlId plus(int step) {
    // Plus and minus buttons have consecutive ids, so the index adds straight onto the first one.
    return fa::kFirstPlusStep + step;
}
ControlId minus(int step) {
    return fa::kFirstMinusStep + step;
}

// Presses add up as an angle, and the new offset is the count nearest to the original plus that
// angle, modulo one revolution: at 2^24 counts one second is 12.945 counts, so 13; a minute is
// 776.7, so 777; ten degrees is 466033.8, so 466034. Thirty-six ten-degree presses make one
// revolution exactly and leave 77 as it was, where 36 separately rounded steps of 466034 would add
// 8 counts.
TEST(FineAdjustDialog, StepsMoveTheNewOffsetByTheNearestCountAndWrapWithinARevolution) {
    // At one count per second, 100 counts plus five tenths is 100.5 and becomes 101, and minus
    // five tenths is 99.5 and becomes 99: a half count moves one count in the direction of the
    // step.
    constexpr uint64_t k2to24 = uint64_t{1} << 24;
    // At 2^32 a tenth is 331.4 counts, so minus a tenth from 0 lands 331 below 2^32. At 2^40 a
    // tenth is 84838.8, so 84839, and minus ten degrees from 0 is 1068969638116, kept in 32 bits
    // as 3817748708.
    constexpr uint64_t k2to32 = uint64_t{1} << 32;
    const struct {
        const char* name;
        uint64_t countsPerRev;
        uint64_t offset;
        std::vector<ControlId> pressed;
        uint64_t expected;
    } rows[] = {
        // One count per arcsecond.
        {"1296000: minus a second from 0 wraps to the top", 1296000, 0, {minus(1)}, 1295999},
        {"1296000: plus a second at the top wraps to 0", 1296000, 1295999, {plus(1)}, 0},
        {"1296000: minus ten degrees from 0", 1296000, 0, {minus(6)}, 1296000 - 36000},
        {"1296000: a minute and a second", 1296000, 100, {plus(3), plus(1)}, 161},
        {"1296000: four tenths round to nothing", 1296000, 100, {plus(0), plus(0), plus(0), plus(0)}, 100},
        {"1296000: five tenths add up to a count",
         1296000,
         100,
         {plus(0), plus(0), plus(0), plus(0), plus(0)},
         101},
        {"1296000: minus five tenths, halves away from 0",
         1296000,
         100,
         {minus(0), minus(0), minus(0), minus(0), minus(0)},
         99},
        // 12.94 counts per arcsecond.
        {"2^24: minus a tenth from 0 wraps to the top", k2to24, 0, {minus(0)}, k2to24 - 1},
        {"2^24: plus a tenth at the top wraps to 0", k2to24, k2to24 - 1, {plus(0)}, 0},
        {"2^24: a second is 13 counts", k2to24, 0, {minus(1)}, k2to24 - 13},
        {"2^24: a minute is 777 counts", k2to24, 1000, {plus(3)}, 1777},
        {"2^24: ten degrees", k2to24, 0, {plus(6)}, 466034},
        {"2^24: a degree from the top", k2to24, k2to24 - 1, {plus(5)}, 46602},
        {"2^24: plus and minus cancel", k2to24, 5, {plus(3), plus(0), minus(0), minus(3)}, 5},
        {"2^24: thirty-six times ten degrees is a full turn", k2to24, 77, std::vector<ControlId>(36, plus(6)),
         77},
        {"2^24: an offset past one revolution is brought into it", k2to24, k2to24 + 3, {plus(1)}, 16},
        // The offset travels in 32 bits: finer encoders wrap there.
        {"2^32: minus a tenth from 0", k2to32, 0, {minus(0)}, k2to32 - 331},
        {"2^40: plus a tenth", uint64_t{1} << 40, 0, {plus(0)}, 84839},
        {"2^40: minus ten degrees", uint64_t{1} << 40, 0, {minus(6)}, 3817748708},
        {"2^63: plus ten degrees", uint64_t{1} << 63, 0, {plus(6)}, 2386092942},
        {"no resolution known: steps do nothing", 0, 5, {plus(6), minus(1)}, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OffsetAdjustRecord record{0, row.countsPerRev, row.offset, 0, 0, 0};
        FineAdjustDialog dialog(record);
        FakeView view(FakeView::idsOf(DialogKind::FineAdjustOffset));
        dialog.initialise(view);
        // Step buttons never close the dialog, so each press must return no result.
        for (const ControlId id : row.pressed) EXPECT_EQ(press(dialog, view, id), std::nullopt);
        EXPECT_EQ(record.newOffset, row.expected);
        // Both count fields show offsets as 32-bit unsigned numbers; the original row keeps the
        // starting offset even when it lay beyond one revolution, as with 2^24 + 3.
        EXPECT_EQ(view.text(fa::kNewCounts), std::to_string(static_cast<uint32_t>(row.expected)));
        EXPECT_EQ(view.text(fa::kOriginalCounts), std::to_string(static_cast<uint32_t>(row.offset)));
    }
}

// minus(1) from 0 at one count per second wraps to the top count, 1295999 s, which is 359°59'59",
// and the tenths after are ten times that, 12959990; the original row stays at zero.
TEST(FineAdjustDialog, NewRowShowsTheSteppedOffsetThreeWaysAndTheOriginalRowKeepsItsOwn) {
    OffsetAdjustRecord record{1, 1296000, 0, 0, 0, 0};
    FineAdjustDialog dialog(record);
    FakeView view(FakeView::idsOf(DialogKind::FineAdjustOffset));
    dialog.initialise(view);
    press(dialog, view, minus(1));
    EXPECT_EQ(view.text(fa::kNewCounts), "1295999");
    EXPECT_EQ(view.text(fa::kNewArcsec), "1295999");
    EXPECT_EQ(view.text(fa::kNewDms), "+359:59:59");
    EXPECT_EQ(record.tenthsAfter, 12959990u);
    EXPECT_EQ(view.text(fa::kOriginalCounts), "0");
    EXPECT_EQ(view.text(fa::kOriginalArcsec), "0");
    EXPECT_EQ(view.text(fa::kOriginalDms), "+00:00:00");
    EXPECT_EQ(record.tenthsBefore, 0u);
    // The result comes from the button alone: the same dialog object still answers Cancel after
    // Ok.
    EXPECT_EQ(press(dialog, view, fa::kOk), FineAdjustDialog::kResultOk);
    EXPECT_EQ(press(dialog, view, fa::kCancel), FineAdjustDialog::kResultCancel);
}

// --- Meridian flip ---------------------------------------------------------------------

namespace m = meridian_dialog;

// Questions 2 and 4 start on the west side, 3 and 5 on the east; 2 and 3 only recommend a flip and
// allow going without one, 4 and 5 need it. Any other question, here 0, 1 and 6, shows the east
// side for both states and is treated as a needed flip.
TEST(MeridianFlipDialog, TextsAndTheWithoutFlipChoiceFollowTheQuestion) {
    constexpr const char* kWest = "West side: Scope looks to east.";
    constexpr const char* kEast = "East side: Scope looks to west.";
    const struct {
        int32_t question;
        const char* present;
        const char* target;
        const char* advice;
        bool withoutFlip;
    } rows[] = {
        {2, kWest, kEast, "Meridian flip recommended.", true},
        {3, kEast, kWest, "Meridian flip recommended.", true},
        {4, kWest, kEast, "Meridian flip needed.", false},
        {5, kEast, kWest, "Meridian flip needed.", false},
        {1, kEast, kEast, "Meridian flip needed.", false},
        {0, kEast, kEast, "Meridian flip needed.", false},
        {6, kEast, kEast, "Meridian flip needed.", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.question);
        MeridianFlipDialog dialog(row.question);
        FakeView view(FakeView::idsOf(DialogKind::MeridianFlip));
        dialog.initialise(view);
        EXPECT_EQ(view.text(m::kPresentState), row.present);
        EXPECT_EQ(view.text(m::kTargetState), row.target);
        EXPECT_EQ(view.text(m::kAdvice), row.advice);
        EXPECT_EQ(view.isEnabled(m::kWithoutFlip), row.withoutFlip);
        EXPECT_TRUE(view.isEnabled(m::kWithFlip));
        EXPECT_TRUE(view.isEnabled(m::kCancelPositioning));

        // Enter never closes it, and a flip that is needed cannot be skipped.
        EXPECT_EQ(press(dialog, view, kOkCommand), std::nullopt);
        // The press of the disabled button still reaches the logic, which must refuse it by
        // itself; the answer then keeps its starting cancel value.
        if (!row.withoutFlip) {
            EXPECT_EQ(press(dialog, view, m::kWithoutFlip), std::nullopt);
        }
        EXPECT_EQ(dialog.answer(), kCancelPositioning);
    }
}

TEST(MeridianFlipDialog, EachButtonGivesItsAnswer) {
    const struct {
        ControlId pressed;
        int32_t answer;
    } rows[] = {
        {m::kWithFlip, kWithFlip},
        {m::kWithoutFlip, kWithoutFlip},
        {m::kCancelPositioning, kCancelPositioning},
        {kCancelCommand, kCancelPositioning},
    };
    for (const auto& row : rows) {
        // Question 2 enables all three buttons, so each press is honoured; Esc, sent as
        // kCancelCommand, gives the same answer as the cancel button.
        MeridianFlipDialog dialog(2);
        FakeView view(FakeView::idsOf(DialogKind::MeridianFlip));
        dialog.initialise(view);
        EXPECT_EQ(press(dialog, view, row.pressed), row.answer) << row.pressed;
        EXPECT_EQ(dialog.answer(), row.answer);
    }
}

// --- About -----------------------------------------------------------------------------

TEST(AboutDialog, LinkOpensTheProjectPageAndEveryCloseGivesOne) {
    AboutDialog dialog;
    FakeView view(FakeView::idsOf(DialogKind::About));
    dialog.initialise(view);
    EXPECT_EQ(view.text(about_dialog::kWebLink), "github.com/qv2-encoder");
    // The link control opens one web address through the view and leaves the dialog open; Ok and
    // Exit both close it with result 1.
    EXPECT_EQ(press(dialog, view, about_dialog::kWebLink), std::nullopt);
    EXPECT_EQ(view.webAddresses, std::vector<std::string>{"https://github.com/qv2-encoder/qv2-encoder"});
    EXPECT_EQ(press(dialog, view, kOkCommand), 1);
    EXPECT_EQ(press(dialog, view, about_dialog::kExit), 1);
    EXPECT_EQ(kMainWindowTitle, "QV4,JV4 Didarar uzodi 1.0 vori 2. (github.com/qv2-encoder)");
}

}  // namespace
}  // namespace qv2::ui
