// The secondary dialogs as real Win32 dialogs: which notices reach the logic as commands,
// how they end, what Enter and Esc do, and the fonts, colours and cursor they draw with.
#include "ui/win32/dialog_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dialog_script.h"
#include "model/records.h"
#include "ui/about_dialog.h"
#include "ui/encoder_format_dialog.h"
#include "ui/fine_adjust_dialog.h"
#include "ui/meridian_flip_dialog.h"
#include "ui/win32/wide_text.h"

namespace qv2::ui::win32 {
namespace {

using testing::click;
using testing::DialogScript;
using testing::itemText;
using testing::pressKey;

// Records every command; Cancel ends the dialog with 7.
struct RecordingLogic : iDialogLogic {
    // An arbitrary result value, so the test can tell that the run's return value is the one this
    // logic gave for Cancel.
    static constexpr int32_t kResult = 7;
    // Counts the calls so that the test can check that the window initialises the logic exactly
    // once.
    void initialise(iView&) override { ++initialised; }
    // Every command is recorded in the order it arrives. Only Cancel returns a value, so every
    // other command leaves the dialog open.
    std::optional<int32_t> onCommand(iView&, ControlId id) override {
        commands.push_back(id);
        // Returning a value for Cancel is what ends the run: `run` gives back that value.
        return id == kCancelCommand ? std::optional<int32_t>(kResult) : std::nullopt;
    }
    int initialised = 0;
    std::vector<ControlId> commands;
};

// Builds the dialog from this module's resources with no owner window. The call returns only when
// the logic's answer ends the dialog, and yields that answer.
int32_t run(DialogKind kind, iDialogLogic& logic) {
    DialogWindow dialog(GetModuleHandleW(nullptr), kind, logic);
    return dialog.run(nullptr);
}

// Reads the font a control draws with by asking it with WM_GETFONT and copying the LOGFONTW. If
// GetObjectW fails, the zeroed structure comes back unchanged.
LOGFONTW fontOf(HWND control) {
    LOGFONTW font = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font), &font);
    return font;
}

// Converts a size given at 96 dpi to the window's dpi, rounding as MulDiv does. For example, 24 at
// 144 dpi gives 24 * 144 / 96 = 36.
int scaled(HWND window, int pixelsAt96Dpi) {
    return MulDiv(pixelsAt96Dpi, static_cast<int>(GetDpiForWindow(window)), USER_DEFAULT_SCREEN_DPI);
}

// Only real clicks and the Enter and Esc keys may reach the logic. Label and edit notices must be
// filtered out before the logic sees them.
TEST(DialogWindow, GivesTheLogicPlainClicksEnterAndEscOnlyAndEndsWithItsResult) {
    RecordingLogic logic;
    DialogScript script({
        [](HWND d) { pressKey(d, VK_RETURN); },  // nothing has the focus: the dialog's Ok
        [](HWND d) { click(d, fine_adjust_dialog::kFirstPlusStep); },
        // A double click on a label, an edit field's change notice: no commands.
        [](HWND d) {
            // Sent directly as WM_COMMAND with the notice code in the high word and the control's
            // handle, just as the control itself would send it.
            SendMessageW(d, WM_COMMAND, MAKEWPARAM(fine_adjust_dialog::kChannel, STN_DBLCLK),
                         reinterpret_cast<LPARAM>(GetDlgItem(d, fine_adjust_dialog::kChannel)));
            SendMessageW(d, WM_COMMAND, MAKEWPARAM(fine_adjust_dialog::kNewCounts, EN_CHANGE),
                         reinterpret_cast<LPARAM>(GetDlgItem(d, fine_adjust_dialog::kNewCounts)));
        },
        [](HWND d) { pressKey(d, VK_ESCAPE); },
    });
    // Getting 7 back proves that Esc reached the logic as Cancel and that its answer ended the
    // run.
    EXPECT_EQ(run(DialogKind::FineAdjustOffset, logic), RecordingLogic::kResult);
    // The logic must be initialised exactly once, not again on later commands.
    EXPECT_EQ(logic.initialised, 1);
    // The order is checked as well: Ok from Enter, then the click, then Cancel from Esc, with
    // neither notice in between.
    EXPECT_EQ(logic.commands,
              (std::vector<ControlId>{kOkCommand, fine_adjust_dialog::kFirstPlusStep, kCancelCommand}));
}

TEST(DialogWindow, CloseBoxCancelsTheFormatDialogAndEnterKeepsWhatWasTyped) {
    EncoderFormat format{};
    format.raBitsPerRev = 25;
    // A flag bit already set before the dialog opens. The Ok path must keep it when it adds the
    // gray format bit.
    format.raFlags = 0x04;
    {
        // The logic writes its results back into `format`, as the later checks on that variable
        // show.
        EncoderFormatDialog logic(format);
        DialogScript script({
            [](HWND d) { SetDlgItemTextW(d, format_dialog::kRaBitsPerRev, L"13"); },
            [](HWND d) { PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); },
        });
        // The close box counts as Cancel, so its result comes back.
        EXPECT_EQ(run(DialogKind::EncoderFormat, logic), EncoderFormatDialog::kResultCancel);
        // With Cancel, the 13 typed into the field is discarded and the format keeps 25.
        EXPECT_EQ(format.raBitsPerRev, 25);
    }
    {
        EncoderFormatDialog logic(format);
        std::wstring shown;
        DialogScript script({
            [&](HWND d) {
                // Read before typing, to check that initialise put the stored 25 into the field.
                shown = itemText(d, format_dialog::kRaBitsPerRev);
                SetDlgItemTextW(d, format_dialog::kRaBitsPerRev, L"13");
                // The check is set on the control itself. The logic must read it back from the
                // window when it handles Ok.
                CheckDlgButton(d, format_dialog::kRaGrayFormat, BST_CHECKED);
            },
            [](HWND d) { pressKey(d, VK_RETURN); },  // the focus is on the first check box
        });
        // Enter with the focus on a check box goes to the dialog's default button, so the run ends
        // with Ok.
        EXPECT_EQ(run(DialogKind::EncoderFormat, logic), EncoderFormatDialog::kResultOk);
        EXPECT_EQ(shown, L"25");
        EXPECT_EQ(format.raBitsPerRev, 13);
        // The gray bit is added with a bitwise or, so the existing 0x04 stays set.
        EXPECT_EQ(format.raFlags, 0x04 | kGrayFormat);
    }
}

TEST(DialogWindow, MeridianFlipDialogStartsOnAFieldSoThatEnterAnswersNothing) {
    // Passes 4 to the dialog's constructor.
    MeridianFlipDialog logic(4);  // a flip is needed
    bool focusOnAField = false;
    bool withoutFlipDisabled = false;
    bool openAfterEnter = false;
    std::wstring advice;
    DialogScript script({
        [&](HWND d) {
            // The focus starts on a read-only field rather than a button, so Enter has no button
            // to press.
            focusOnAField = GetFocus() == GetDlgItem(d, meridian_dialog::kPresentState);
            // When a flip is needed, the choice without a flip is not offered.
            withoutFlipDisabled = !IsWindowEnabled(GetDlgItem(d, meridian_dialog::kWithoutFlip));
            advice = itemText(d, meridian_dialog::kAdvice);
            // Enter is pressed here. The next step checks that the dialog is still showing.
            pressKey(d, VK_RETURN);
        },
        [&](HWND d) {
            openAfterEnter = IsWindowVisible(d) != FALSE;
            pressKey(d, VK_ESCAPE);
        },
    });
    // Only Esc ends the dialog. It yields 0, and the answer is to cancel positioning.
    EXPECT_EQ(run(DialogKind::MeridianFlip, logic), 0);
    EXPECT_TRUE(focusOnAField);
    EXPECT_TRUE(withoutFlipDisabled);
    EXPECT_EQ(advice, L"Meridian flip needed.");
    EXPECT_TRUE(openAfterEnter);
    EXPECT_EQ(logic.answer(), kCancelPositioning);
    EXPECT_FALSE(script.endedLeftOpenDialog());
}

TEST(DialogWindow, AboutStartsOnExitAndEnterClosesItWithoutOpeningTheLink) {
    // Reuses AboutDialog's setup but records every command. It ends on Ok or Cancel, so the test
    // can see which command Enter produced.
    struct ClosingLog : iDialogLogic {
        // A temporary AboutDialog does the real setup, so the texts and the initial focus are
        // those of the real dialog.
        void initialise(iView& view) override { AboutDialog().initialise(view); }
        std::optional<int32_t> onCommand(iView&, ControlId id) override {
            commands.push_back(id);
            if (id == kOkCommand || id == kCancelCommand) return AboutDialog::kResultClosed;
            return std::nullopt;
        }
        std::vector<ControlId> commands;
    } logic;
    bool focusOnExit = false;
    DialogScript script({[&](HWND d) {
        focusOnExit = GetFocus() == GetDlgItem(d, about_dialog::kExit);
        pressKey(d, VK_RETURN);
    }});
    EXPECT_EQ(run(DialogKind::About, logic), AboutDialog::kResultClosed);
    EXPECT_TRUE(focusOnExit);
    // Only Ok arrived. The link label never sent a command, so nothing tried to open the link.
    EXPECT_EQ(logic.commands, std::vector<ControlId>{kOkCommand});
    EXPECT_FALSE(script.endedLeftOpenDialog());
}

TEST(DialogWindow, FineAdjustChannelIsBigAndBoldWhileOpenAndItsFontIsDeletedAfter) {
    OffsetAdjustRecord record;
    // The test expects channel 1 to be shown as "Dec".
    record.channel = 1;
    // 1u << 24 is 16777216 counts per revolution.
    record.countsPerRev = 1u << 24;
    FineAdjustDialog logic(record);
    LOGFONTW channel = {};
    LOGFONTW caption = {};
    int expectedHeight = 0;
    HGDIOBJ channelFont = nullptr;
    std::wstring channelText;
    DialogScript script({[&](HWND d) {
        HWND label = GetDlgItem(d, fine_adjust_dialog::kChannel);
        channel = fontOf(label);
        // The caption label, used as a font of normal weight to compare with the channel label.
        caption = fontOf(GetDlgItem(d, 1000));  // "Selected channel:"
        // The channel label is expected to be 24 pixels high at 96 dpi, scaled to the dialog's
        // dpi.
        expectedHeight = scaled(d, 24);
        // The handle is kept so that, after the run, the test can check that the dialog deleted
        // the font.
        channelFont = reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0));
        channelText = itemText(d, fine_adjust_dialog::kChannel);
        pressKey(d, VK_ESCAPE);
    }});
    EXPECT_EQ(run(DialogKind::FineAdjustOffset, logic), FineAdjustDialog::kResultCancel);
    EXPECT_EQ(channelText, L"Dec");
    // lfHeight is compared as a positive cell height equal to the scaled value.
    EXPECT_EQ(channel.lfHeight, expectedHeight);
    EXPECT_EQ(channel.lfWeight, FW_BOLD);
    EXPECT_NE(caption.lfWeight, FW_BOLD);
    ASSERT_NE(channelFont, nullptr);
    // GetObjectType returns 0 for a handle that is no longer valid. This shows that the font was
    // deleted when the dialog closed.
    EXPECT_EQ(GetObjectType(channelFont), 0u) << "the channel font outlives its dialog";
}

TEST(DialogWindow, AboutLinkIsUnderlinedInTheLinkColourWithTheHandAndItsFontsAreDeletedAfter) {
    AboutDialog logic;
    LOGFONTW heading = {};
    LOGFONTW link = {};
    LOGFONTW description = {};
    int expectedHeight = 0;
    std::vector<HGDIOBJ> fonts;
    INT_PTR linkBrush = 0;
    // Starts at -1, and linkBrush at 0, so the two hold different values before the step runs.
    INT_PTR otherBrush = -1;
    COLORREF linkColour = 0;
    int linkBackground = 0;
    bool handled = false;
    HCURSOR cursor = nullptr;
    std::wstring host;
    DialogScript script({[&](HWND d) {
        HWND linkLabel = GetDlgItem(d, about_dialog::kWebLink);
        heading = fontOf(GetDlgItem(d, about_dialog::kHeading));
        link = fontOf(linkLabel);
        description = fontOf(GetDlgItem(d, about_dialog::kDescription));
        expectedHeight = scaled(d, 16);
        for (const ControlId id : {about_dialog::kHeading, about_dialog::kWebLink}) {
            fonts.push_back(reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(d, id, WM_GETFONT, 0, 0)));
        }
        host = itemText(d, about_dialog::kWebLink);

        // A memory DC compatible with the screen takes the place of the paint DC.
        // WM_CTLCOLORSTATIC sets the text colour and background mode on it, and the test reads
        // them back.
        HDC dc = CreateCompatibleDC(nullptr);
        // The reply to WM_CTLCOLORSTATIC is the brush the label's background is painted with.
        linkBrush = SendMessageW(d, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(linkLabel));
        linkColour = GetTextColor(dc);
        linkBackground = GetBkMode(dc);
        // The same query for the description label. Its reply must differ, so only the link gets
        // the special drawing.
        otherBrush = SendMessageW(d, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                  reinterpret_cast<LPARAM>(GetDlgItem(d, about_dialog::kDescription)));
        DeleteDC(dc);

        // The message is sent to the link label as if the mouse moved over its client area. A TRUE
        // reply means the cursor was set and no default cursor follows.
        handled = SendMessageW(linkLabel, WM_SETCURSOR, reinterpret_cast<WPARAM>(linkLabel),
                               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)) != FALSE;
        cursor = GetCursor();
        // Clicking Exit ends the dialog with the closed result.
        click(d, about_dialog::kExit);
    }});
    EXPECT_EQ(run(DialogKind::About, logic), AboutDialog::kResultClosed);
    EXPECT_EQ(toUtf8(host), "github.com/qv2-encoder");
    EXPECT_EQ(heading.lfWeight, FW_BOLD);
    // The heading's height is expected to be 16 pixels at 96 dpi, scaled to the dialog's dpi.
    EXPECT_EQ(heading.lfHeight, expectedHeight);
    EXPECT_FALSE(heading.lfUnderline);
    EXPECT_TRUE(link.lfUnderline);
    EXPECT_FALSE(description.lfUnderline);
    EXPECT_NE(description.lfWeight, FW_BOLD);

    // A hollow brush with a transparent background mode lets the dialog's background show through
    // behind the link text.
    EXPECT_EQ(linkBrush, reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH)));
    // COLOR_HOTLIGHT is the system colour for hyperlinks.
    EXPECT_EQ(linkColour, GetSysColor(COLOR_HOTLIGHT));
    EXPECT_EQ(linkBackground, TRANSPARENT);
    EXPECT_NE(otherBrush, linkBrush) << "other labels are drawn as usual";
    EXPECT_TRUE(handled);
    EXPECT_EQ(cursor, LoadCursorW(nullptr, IDC_HAND));

    // Both the heading font and the link font must have been deleted once the dialog closed.
    for (HGDIOBJ font : fonts) {
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(GetObjectType(font), 0u) << "a font outlives its dialog";
    }
}

}  // namespace
}  // namespace qv2::ui::win32
