/*
 * Implements the view's setters and getters over Win32 dialog controls, for both iView and
 * iMainView through the explicit instantiations at the end. Each call finds the control with
 * item() and picks the handling by the control's window class. Combo boxes are set and read
 * through their selected entry, buttons through their check state, and trackbars through their
 * range and position. Other controls use their window text. With no control, setters do nothing
 * and getters return empty, false or 0. Messages and warnings are modal boxes titled with the
 * dialog's caption.
 */
#include "ui/win32/dialog_controls.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <iterator>

#include "ui/win32/wide_text.h"

namespace qv2::ui::win32 {

namespace {

enum class ControlKind { Other, ComboBox, Button, Trackbar };

// Compares the class name case-insensitively with the standard class names. A null control, or a
// class name that fails to read, is Other, so callers need no separate null check.
ControlKind kindOf(HWND control) {
    wchar_t name[32] = {};
    if (control == nullptr || GetClassNameW(control, name, static_cast<int>(std::size(name))) == 0) {
        return ControlKind::Other;
    }
    if (CompareStringOrdinal(name, -1, WC_COMBOBOXW, -1, TRUE) == CSTR_EQUAL) return ControlKind::ComboBox;
    if (CompareStringOrdinal(name, -1, WC_BUTTONW, -1, TRUE) == CSTR_EQUAL) return ControlKind::Button;
    if (CompareStringOrdinal(name, -1, TRACKBAR_CLASSW, -1, TRUE) == CSTR_EQUAL) return ControlKind::Trackbar;
    return ControlKind::Other;
}

// Asks for the entry's length first and allows one extra character for the terminator. It then
// trims the string to the count actually copied, so an index out of range gives an empty string.
std::wstring comboEntryText(HWND combo, LRESULT index) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == CB_ERR ? 0 : static_cast<size_t>(copied));
    return text;
}

// Opens the list wide enough for its longest entry (a device with a long description), even
// where the closed box is narrower.
void fitDroppedWidth(HWND combo) {
    HDC dc = GetDC(combo);
    if (dc == nullptr) return;
    // Measures with the combo box's own font; the previous selection is restored before the device
    // context is released.
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0)));
    LONG widest = 0;
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const std::wstring entry = comboEntryText(combo, i);
        SIZE extent = {};
        GetTextExtentPoint32W(dc, entry.c_str(), static_cast<int>(entry.size()), &extent);
        widest = std::max(widest, extent.cx);
    }
    SelectObject(dc, previous);
    ReleaseDC(combo, dc);
    const UINT dpi = GetDpiForWindow(combo);
    // Adds both side edges and a vertical scroll bar to the widest text. It also adds 8 pixels of
    // margin at 96 dpi, scaled: at 144 dpi the margin is 12.
    const int frame = 2 * GetSystemMetricsForDpi(SM_CXEDGE, dpi) + GetSystemMetricsForDpi(SM_CXVSCROLL, dpi);
    const int margin = MulDiv(8, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
    SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + frame + margin), 0);
}

}  // namespace

// Allocates the length plus the terminator, then trims to what GetWindowTextW actually copied.
// Zero or a failed length gives an empty string.
std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

template <typename V>
std::wstring DialogControls<V>::title() const {
    return window_ != nullptr ? windowText(window_) : std::wstring();
}

template <typename V>
void DialogControls<V>::setText(ControlId id, std::string_view text) {
    HWND control = item(id);
    if (control == nullptr) return;
    const std::wstring wide = toWide(text);
    // For a combo box, this selects the entry with exactly this text. When no entry has that text,
    // the selection is cleared (-1) and the text is not put in the box.
    if (kindOf(control) == ControlKind::ComboBox) {
        const LRESULT index = SendMessageW(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(wide.c_str()));
        SendMessageW(control, CB_SETCURSEL,
                     index == CB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(index), 0);
        return;
    }
    SetWindowTextW(control, wide.c_str());
}

template <typename V>
std::string DialogControls<V>::text(ControlId id) const {
    HWND control = item(id);
    if (control == nullptr) return {};
    // Returns the selected entry's text; with no selection it returns empty.
    if (kindOf(control) == ControlKind::ComboBox) {
        const LRESULT selected = SendMessageW(control, CB_GETCURSEL, 0, 0);
        return selected == CB_ERR ? std::string() : toUtf8(comboEntryText(control, selected));
    }
    return toUtf8(windowText(control));
}

template <typename V>
void DialogControls<V>::setChecked(ControlId id, bool checked) {
    HWND control = item(id);
    if (kindOf(control) == ControlKind::Button) {
        SendMessageW(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

template <typename V>
bool DialogControls<V>::isChecked(ControlId id) const {
    HWND control = item(id);
    return kindOf(control) == ControlKind::Button && SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

template <typename V>
void DialogControls<V>::setEnabled(ControlId id, bool enabled) {
    if (HWND control = item(id)) EnableWindow(control, enabled ? TRUE : FALSE);
}

template <typename V>
bool DialogControls<V>::isEnabled(ControlId id) const {
    HWND control = item(id);
    return control != nullptr && IsWindowEnabled(control) != FALSE;
}

template <typename V>
void DialogControls<V>::setRange(ControlId id, int32_t minimum, int32_t maximum) {
    HWND control = item(id);
    if (kindOf(control) != ControlKind::Trackbar) return;
    // The two 32-bit halves, without redrawing in between; the position setter redraws.
    SendMessageW(control, TBM_SETRANGEMIN, FALSE, minimum);
    SendMessageW(control, TBM_SETRANGEMAX, FALSE, maximum);
}

template <typename V>
void DialogControls<V>::setPosition(ControlId id, int32_t position) {
    HWND control = item(id);
    // TRUE redraws the trackbar, which also shows the range set without redrawing.
    if (kindOf(control) == ControlKind::Trackbar) SendMessageW(control, TBM_SETPOS, TRUE, position);
}

template <typename V>
int32_t DialogControls<V>::position(ControlId id) const {
    HWND control = item(id);
    if (kindOf(control) != ControlKind::Trackbar) return 0;
    return static_cast<int32_t>(SendMessageW(control, TBM_GETPOS, 0, 0));
}

template <typename V>
void DialogControls<V>::setEntries(ControlId id, const std::vector<std::string>& entries) {
    HWND control = item(id);
    if (kindOf(control) != ControlKind::ComboBox) return;
    // Clearing first makes the new entries replace the old. CB_ADDSTRING puts each one in order,
    // or sorted if the box has the sort style.
    SendMessageW(control, CB_RESETCONTENT, 0, 0);
    for (const std::string& entry : entries) {
        const std::wstring wide = toWide(entry);
        SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    // The dropped width is refitted each time the entries change, since the longest entry may have
    // changed.
    fitDroppedWidth(control);
}

template <typename V>
void DialogControls<V>::selectEntry(ControlId id, int32_t index) {
    HWND control = item(id);
    // An index of -1 clears the selection.
    if (kindOf(control) == ControlKind::ComboBox)
        SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

template <typename V>
void DialogControls<V>::reportInvalidInput(ControlId id, std::string_view message) {
    if (window_ == nullptr) return;
    // The box blocks until it is closed; only then does the focus move to the field.
    MessageBoxW(window_, toWide(message).c_str(), title().c_str(), MB_OK | MB_ICONWARNING);
    // The dialog manager's way to move the focus: it also selects an edit field's text.
    if (HWND control = item(id))
        SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

template <typename V>
void DialogControls<V>::showMessage(std::string_view message) {
    if (window_ == nullptr) return;
    MessageBoxW(window_, toWide(message).c_str(), title().c_str(), MB_OK | MB_ICONINFORMATION);
}

template <typename V>
void DialogControls<V>::openWebAddress(std::string_view address) {
    // ShellExecuteW with no verb uses the default action; its result is not checked, so nothing is
    // reported.
    ShellExecuteW(window_, nullptr, toWide(address).c_str(), nullptr, nullptr, SW_SHOW);
}

// These make the member definitions above, which live only in this file, available for iView and
// iMainView.
template class DialogControls<iView>;
template class DialogControls<iMainView>;

}  // namespace qv2::ui::win32
