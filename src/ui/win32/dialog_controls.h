// The control part of the view interface over the items of a Win32 dialog: each operation
// finds the item by its template id (GetDlgItem) and acts on it by its window class (edit,
// static, button, combo box, trackbar). Texts are UTF-8 here and UTF-16 in the W calls.
// Shared by the main window and the secondary dialogs; window thread only.
//
// Until attach() and after detach() there is no dialog: setters do nothing and getters read
// as empty, unchecked, disabled or 0, like an id without a control.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/view.h"

namespace qv2::ui::win32 {

template <typename ViewInterface>
class DialogControls : public ViewInterface {
public:
    HWND window() const { return window_; }
    // The item of `id`, or null for an id without a control.
    HWND item(ControlId id) const { return window_ != nullptr ? GetDlgItem(window_, id) : nullptr; }

    bool hasControl(ControlId id) const override { return item(id) != nullptr; }
    // A drop-down list takes a text by selecting the entry that reads exactly so; with no such
    // entry nothing is selected.
    void setText(ControlId id, std::string_view text) override;
    // A drop-down list reads as its selected entry.
    std::string text(ControlId id) const override;
    void setChecked(ControlId id, bool checked) override;
    bool isChecked(ControlId id) const override;
    void setEnabled(ControlId id, bool enabled) override;
    bool isEnabled(ControlId id) const override;
    void setRange(ControlId id, int32_t minimum, int32_t maximum) override;
    void setPosition(ControlId id, int32_t position) override;
    int32_t position(ControlId id) const override;
    void setEntries(ControlId id, const std::vector<std::string>& entries) override;
    void selectEntry(ControlId id, int32_t index) override;
    // A warning box captioned with the dialog's title, then the focus to the field (an edit
    // field's text comes selected, ready to be typed over).
    void reportInvalidInput(ControlId id, std::string_view message) override;
    void showMessage(std::string_view message) override;
    void openWebAddress(std::string_view address) override;

protected:
    DialogControls() = default;
    ~DialogControls() = default;

    void attach(HWND window) { window_ = window; }
    void detach() { window_ = nullptr; }
    // The window's title, which captions its message boxes.
    std::wstring title() const;

private:

    HWND window_ = nullptr;
};

// The UTF-16 text of any window.
std::wstring windowText(HWND window);

}  // namespace qv2::ui::win32
