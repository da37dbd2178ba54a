// The five dialog templates as Windows builds them: every control the logic addresses is
// there with the kind that gives it its behaviour, every window has its title, and every
// control and text fits its place at the test's dpi and font.
// The other Windows headers build on windows.h.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dialog_script.h"
#include "ui/control_ids.h"
#include "ui/product_info.h"
#include "ui/win32/dialog_window.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/wide_text.h"

namespace qv2::ui::win32 {
namespace {

using testing::DialogScript;

// Each kind is matched by kindProblem against a window class and the style bits that give the
// control its behaviour.
enum class Kind {
    Label,
    NotifyingLabel,  // sends clicks
    ReadOnlyEdit,    // bordered, read-only, scrolls sideways
    Edit,            // the same, editable
    PushButton,
    ImageButton,  // a push button that shows a bitmap
    AutoCheckBox,
    PushLikeCheckBox,  // looks like a push button; the window sets its check
    DropDownList,      // a combo box without an edit field
    Trackbar,          // horizontal, with a tick at every step
};

// Pairs a control id with the kind its template must give it.
struct ControlKind {
    ControlId id;
    Kind kind;
};

// Names longer than 63 characters would be cut short; every class compared here is shorter.
std::wstring className(HWND control) {
    wchar_t name[64] = {};
    GetClassNameW(control, name, 64);
    return name;
}

// An ordinal comparison that ignores case, because Windows matches window class names without
// regard to case. Passing -1 means both strings end at their null character.
bool is(const std::wstring& name, const wchar_t* expected) {
    return CompareStringOrdinal(name.c_str(), -1, expected, -1, TRUE) == CSTR_EQUAL;
}

// Empty when the control is of the kind, else what is wrong.
std::string kindProblem(HWND control, Kind kind) {
    // A missing control is reported without reading any styles.
    if (control == nullptr) return "missing";
    const std::wstring name = className(control);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    // Button types are values, not flags, so they must be masked and compared. has(BS_CHECKBOX)
    // alone would also hold for BS_AUTOCHECKBOX, because 3 & 2 == 2.
    const DWORD buttonType = style & BS_TYPEMASK;
    // True only when every bit of the mask is set. For example, ES_READONLY | ES_AUTOHSCROLL
    // requires both bits.
    const auto has = [style](DWORD bits) { return (style & bits) == bits; };
    // The dialog manager draws a bordered edit field with a sunken edge instead of the border.
    const bool bordered =
        has(WS_BORDER) || (GetWindowLongPtrW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) == WS_EX_CLIENTEDGE;
    bool ok = false;
    switch (kind) {
        case Kind::Label:
            // Types up to SS_RIGHT are the left-, centre- and right-aligned text types. Icons,
            // frames and other static types fail.
            ok = is(name, WC_STATICW) && (style & SS_TYPEMASK) <= SS_RIGHT && !has(SS_NOTIFY);
            break;
        case Kind::NotifyingLabel:
            ok = is(name, WC_STATICW) && (style & SS_TYPEMASK) <= SS_RIGHT && has(SS_NOTIFY);
            break;
        case Kind::ReadOnlyEdit:
            // A single-line field, because ES_MULTILINE must be clear.
            ok = is(name, WC_EDITW) && bordered && has(ES_READONLY | ES_AUTOHSCROLL) && !has(ES_MULTILINE);
            break;
        case Kind::Edit:
            ok = is(name, WC_EDITW) && bordered && has(ES_AUTOHSCROLL) && !has(ES_READONLY) &&
                 !has(ES_MULTILINE);
            break;
        case Kind::PushButton:
            // The default push button counts as well, so Ok may carry BS_DEFPUSHBUTTON.
            ok = is(name, WC_BUTTONW) && (buttonType == BS_PUSHBUTTON || buttonType == BS_DEFPUSHBUTTON) &&
                 !has(BS_BITMAP);
            break;
        case Kind::ImageButton:
            // An image button must be a plain push button, not the default one.
            ok = is(name, WC_BUTTONW) && buttonType == BS_PUSHBUTTON && has(BS_BITMAP);
            break;
        case Kind::AutoCheckBox:
            ok = is(name, WC_BUTTONW) && buttonType == BS_AUTOCHECKBOX && !has(BS_PUSHLIKE);
            break;
        case Kind::PushLikeCheckBox:
            // BS_CHECKBOX does not toggle itself when clicked, which leaves setting the check to
            // the window.
            ok = is(name, WC_BUTTONW) && buttonType == BS_CHECKBOX && has(BS_PUSHLIKE);
            break;
        case Kind::DropDownList:
            // The low two bits give the combo box type: 1 simple, 2 drop-down, 3 drop-down list.
            // Without CBS_SORT, entries keep the order they were added in.
            ok = is(name, WC_COMBOBOXW) && (style & 3) == CBS_DROPDOWNLIST && !has(CBS_SORT);
            break;
        case Kind::Trackbar:
            // Ticks at every step, laid out horizontally.
            ok = is(name, TRACKBAR_CLASSW) && has(TBS_AUTOTICKS) && !has(TBS_VERT);
            break;
    }
    // The report gives the class and the style as a decimal number, so a failure shows what was
    // actually built.
    return ok ? std::string() : "class " + toUtf8(name) + ", style " + std::to_string(style);
}

namespace ids = main_window;

const ControlKind kMainWindowKinds[] = {
    {ids::kPortList, Kind::DropDownList},
    {ids::kBaud115200, Kind::AutoCheckBox},
    {ids::kConnect, Kind::PushButton},
    {ids::kDisconnect, Kind::PushButton},
    {ids::kAbout, Kind::PushButton},
    {ids::kStatusLine, Kind::ReadOnlyEdit},
    {ids::kStatusAside, Kind::ReadOnlyEdit},
    {ids::kStop, Kind::PushButton},
    {ids::kNorth, Kind::ImageButton},
    {ids::kSouth, Kind::ImageButton},
    {ids::kEast, Kind::ImageButton},
    {ids::kWest, Kind::ImageButton},
    {ids::kSpeed, Kind::Trackbar},
    {ids::kEncoderFormat, Kind::PushButton},
    {ids::kSetCalibration, Kind::PushButton},
    {ids::kReadEncoders, Kind::PushButton},
    {ids::kTrackOn, Kind::PushLikeCheckBox},
    {ids::kTrackOff, Kind::PushLikeCheckBox},
    {ids::kStoreSettings, Kind::PushButton},
    {ids::kRaGearRatio, Kind::ReadOnlyEdit},
    {ids::kRaMicrosteps, Kind::ReadOnlyEdit},
    {ids::kRaBitsPerRev, Kind::ReadOnlyEdit},
    {ids::kRaCountsPerRev, Kind::ReadOnlyEdit},
    {ids::kRaReverseMotor, Kind::AutoCheckBox},
    {ids::kRaReverseEncoder, Kind::AutoCheckBox},
    {ids::kRaOffset, Kind::Edit},
    {ids::kDecGearRatio, Kind::ReadOnlyEdit},
    {ids::kDecMicrosteps, Kind::ReadOnlyEdit},
    {ids::kDecBitsPerRev, Kind::ReadOnlyEdit},
    {ids::kDecCountsPerRev, Kind::ReadOnlyEdit},
    {ids::kDecReverseMotor, Kind::AutoCheckBox},
    {ids::kDecReverseEncoder, Kind::AutoCheckBox},
    {ids::kDecOffset, Kind::Edit},
    {ids::kRaPositionCount, Kind::ReadOnlyEdit},
    {ids::kRaPositionArcsec, Kind::ReadOnlyEdit},
    {ids::kRaPositionDms, Kind::ReadOnlyEdit},
    {ids::kDecPositionCount, Kind::ReadOnlyEdit},
    {ids::kDecPositionArcsec, Kind::ReadOnlyEdit},
    {ids::kDecPositionDms, Kind::ReadOnlyEdit},
};

const ControlKind kEncoderFormatKinds[] = {
    {format_dialog::kRaInvertData, Kind::AutoCheckBox},
    {format_dialog::kRaGrayFormat, Kind::AutoCheckBox},
    {format_dialog::kDecInvertData, Kind::AutoCheckBox},
    {format_dialog::kDecGrayFormat, Kind::AutoCheckBox},
    {format_dialog::kRaBitsPerRev, Kind::Edit},
    {format_dialog::kRaRevBits, Kind::Edit},
    {format_dialog::kRaLeadingBits, Kind::Edit},
    {format_dialog::kDecBitsPerRev, Kind::Edit},
    {format_dialog::kDecRevBits, Kind::Edit},
    {format_dialog::kDecLeadingBits, Kind::Edit},
    {format_dialog::kOk, Kind::PushButton},
    {format_dialog::kCancel, Kind::PushButton},
};

const ControlKind kFineAdjustKinds[] = {
    {fine_adjust_dialog::kChannel, Kind::Label},
    {fine_adjust_dialog::kOriginalCounts, Kind::ReadOnlyEdit},
    {fine_adjust_dialog::kOriginalArcsec, Kind::ReadOnlyEdit},
    {fine_adjust_dialog::kOriginalDms, Kind::ReadOnlyEdit},
    {fine_adjust_dialog::kNewCounts, Kind::ReadOnlyEdit},
    {fine_adjust_dialog::kNewArcsec, Kind::ReadOnlyEdit},
    {fine_adjust_dialog::kNewDms, Kind::ReadOnlyEdit},
    {fine_adjust_dialog::kFirstPlusStep, Kind::PushButton},
    {fine_adjust_dialog::kFirstMinusStep + fine_adjust_dialog::kStepCount - 1, Kind::PushButton},
    {fine_adjust_dialog::kOk, Kind::PushButton},
    {fine_adjust_dialog::kCancel, Kind::PushButton},
};

const ControlKind kMeridianFlipKinds[] = {
    {meridian_dialog::kPresentState, Kind::ReadOnlyEdit},
    {meridian_dialog::kTargetState, Kind::ReadOnlyEdit},
    {meridian_dialog::kAdvice, Kind::ReadOnlyEdit},
    {meridian_dialog::kCancelPositioning, Kind::PushButton},
    {meridian_dialog::kWithFlip, Kind::PushButton},
    {meridian_dialog::kWithoutFlip, Kind::PushButton},
};

const ControlKind kAboutKinds[] = {
    {about_dialog::kHeading, Kind::Label},
    {about_dialog::kDescription, Kind::Label},
    {about_dialog::kWebLink, Kind::NotifyingLabel},
    {about_dialog::kExit, Kind::PushButton},
};

// One entry per dialog template. name also becomes the test name, ids must all exist, and kinds
// says which of them must be of which kind.
struct Template {
    const char* name;
    int resource;
    std::string_view title;
    std::span<const ControlId> ids;  // every id the logic addresses
    std::span<const ControlKind> kinds;
};

// Each entry becomes one instance of the parameterised test.
const Template kTemplates[] = {
    {"main window", QV2_DIALOG_MAIN_WINDOW, kMainWindowTitle, ids::controlIds, kMainWindowKinds},
    {"encoder format", QV2_DIALOG_ENCODER_FORMAT, kEncoderFormatTitle, format_dialog::controlIds,
     kEncoderFormatKinds},
    {"fine adjust", QV2_DIALOG_FINE_ADJUST, kFineAdjustTitle, fine_adjust_dialog::controlIds,
     kFineAdjustKinds},
    {"meridian flip", QV2_DIALOG_MERIDIAN_FLIP, kMeridianFlipTitle, meridian_dialog::controlIds,
     kMeridianFlipKinds},
    {"about", QV2_DIALOG_ABOUT, kAboutTitle, about_dialog::controlIds, kAboutKinds},
};

// The room a control leaves its text, in pixels: a check box's box and gap, a button's edges,
// a group box's frame.
std::optional<SIZE> textRoom(HWND control) {
    // Starts from the client size and removes what the control's own drawing takes. At 144 dpi a
    // group box loses 2 * MulDiv(8, 144, 96) = 24 pixels of width. Statics that show no text and
    // image buttons get no room; classes other than static and button, such as edits, are not
    // checked.
    RECT client = {};
    GetClientRect(control, &client);
    SIZE room{client.right, client.bottom};
    const std::wstring name = className(control);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    if (is(name, WC_STATICW)) {
        const DWORD type = style & SS_TYPEMASK;
        return type <= SS_RIGHT ? std::optional(room) : std::nullopt;
    }
    // Classes other than button, and buttons that show a bitmap or icon, have no text to fit.
    if (!is(name, WC_BUTTONW) || (style & (BS_BITMAP | BS_ICON)) != 0) return std::nullopt;
    const DWORD type = style & BS_TYPEMASK;
    const UINT dpi = GetDpiForWindow(control);
    if (type == BS_GROUPBOX) {
        room.cx -= 2 * MulDiv(8, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
    } else if ((type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) && (style & BS_PUSHLIKE) == 0) {
        // A check box loses the width of its box plus 4 pixels of gap at 96 dpi, scaled to the
        // control's dpi.
        room.cx -= GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi) + MulDiv(4, static_cast<int>(dpi), 96);
    } else {
        // Push buttons and push-like check boxes lose one edge on each side in both directions.
        room.cx -= 2 * GetSystemMetricsForDpi(SM_CXEDGE, dpi);
        room.cy -= 2 * GetSystemMetricsForDpi(SM_CYEDGE, dpi);
    }
    return room;
}

// Returning TRUE keeps EnumChildWindows going through every child.
BOOL CALLBACK collectChild(HWND child, LPARAM children) {
    reinterpret_cast<std::vector<HWND>*>(children)->push_back(child);
    return TRUE;
}

std::vector<HWND> childrenOf(HWND dialog) {
    std::vector<HWND> children;
    // EnumChildWindows also reaches children of children, which is why layoutProblems checks each
    // window's parent.
    EnumChildWindows(dialog, collectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

// What is wrong with how the dialog's controls sit in it; empty when nothing is.
std::vector<std::string> layoutProblems(HWND dialog) {
    std::vector<std::string> problems;
    RECT client = {};
    GetClientRect(dialog, &client);
    for (HWND control : childrenOf(dialog)) {
        // Only direct children of the dialog are checked.
        if (GetParent(control) != dialog) continue;  // a combo box's own parts
        const std::string name =
            std::to_string(GetDlgCtrlID(control)) + " \"" + toUtf8(windowText(control)) + "\"";
        RECT box = {};
        GetWindowRect(control, &box);
        // The two corners of the rectangle are converted from screen coordinates to the dialog's
        // client coordinates.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
        if (box.left < client.left || box.top < client.top || box.right > client.right ||
            box.bottom > client.bottom) {
            problems.push_back(name + " lies outside the dialog");
        }
        const std::wstring text = windowText(control);
        const std::optional<SIZE> room = textRoom(control);
        // Controls without text, or without a text room as textRoom defines it, are checked only
        // for lying inside the dialog.
        if (text.empty() || !room) continue;
        HDC dc = GetDC(control);
        // The control's own font is selected, so the extent is measured as the control would draw
        // the text.
        HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        SIZE extent = {};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, previous);
        ReleaseDC(control, dc);
        // A text that is too wide or too tall for its room is reported with both sizes.
        if (extent.cx > room->cx || extent.cy > room->cy) {
            problems.push_back(name + " needs " + std::to_string(extent.cx) + " x " +
                               std::to_string(extent.cy) + " pixels, has " + std::to_string(room->cx) +
                               " x " + std::to_string(room->cy));
        }
    }
    return problems;
}

// Filled inside the dialog's script step and read after DialogBoxParamW has returned.
struct Findings {
    std::wstring title;
    std::vector<std::string> kindProblems;
    std::vector<std::string> layoutProblems;
};

Findings inspect(HWND dialog, const Template& t) {
    Findings found;
    found.title = windowText(dialog);
    // Ids that appear in both lists are looked up twice, so a missing one is reported twice.
    for (const ControlId id : t.ids) {
        if (GetDlgItem(dialog, id) == nullptr) found.kindProblems.push_back(std::to_string(id) + ": missing");
    }
    for (const ControlKind& c : t.kinds) {
        const std::string problem = kindProblem(GetDlgItem(dialog, c.id), c.kind);
        if (!problem.empty()) found.kindProblems.push_back(std::to_string(c.id) + ": " + problem);
    }
    found.layoutProblems = layoutProblems(dialog);
    return found;
}

// Runs the template without any application logic. TRUE for WM_INITDIALOG lets the system set the
// first focus, and FALSE elsewhere leaves every message to the default handling.
INT_PTR CALLBACK plainDialogProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

class Templates : public ::testing::TestWithParam<Template> {};

TEST_P(Templates, HaveTheirControlsTitleAndRoomForEveryText) {
    const Template& t = GetParam();
    Findings found;
    DialogScript script({[&](HWND dialog) {
        found = inspect(dialog, t);
        // Ends the dialog with 0 once the inspection is done.
        EndDialog(dialog, 0);
    }});
    // DialogBoxParamW returns -1 when the template cannot be turned into a dialog, so 0 shows that
    // it was built and was ended by the script.
    const INT_PTR result =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(t.resource), nullptr, plainDialogProc, 0);
    ASSERT_EQ(result, 0) << "the template could not be made";
    EXPECT_EQ(toUtf8(found.title), t.title);
    // Each problem becomes its own failure, so every wrong control is listed in one run.
    for (const std::string& problem : found.kindProblems) ADD_FAILURE() << problem;
    for (const std::string& problem : found.layoutProblems) ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(AllFive, Templates, ::testing::ValuesIn(kTemplates),
                         [](const ::testing::TestParamInfo<Template>& info) {
                             // gtest accepts only letters, digits and underscores in parameter
                             // names, so "encoder format" becomes "encoder_format".
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (c == ' ') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace qv2::ui::win32
