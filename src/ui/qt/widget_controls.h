// The control part of the view interface over Qt widgets: each template id is bound to one
// widget, and the operations act on it by its kind (line edit, label, button, check box,
// combo box, slider). Shared by the main window and the dialogs.
#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "ui/view.h"

namespace qv2::ui::qt {

template <typename ViewInterface>
class WidgetControls : public ViewInterface {
public:
    // The widget bound to `id`, or null for an id without a control.
    QWidget* control(ControlId id) const { return controls_.value(id); }

    bool hasControl(ControlId id) const override { return controls_.contains(id); }
    void setText(ControlId id, std::string_view text) override;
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
    void reportInvalidInput(ControlId id, std::string_view message) override;
    void showMessage(std::string_view message) override;
    void openWebAddress(std::string_view address) override;

protected:
    explicit WidgetControls(QWidget& window) : window_(window) {}
    ~WidgetControls() = default;

    void bind(ControlId id, QWidget* widget) { controls_.insert(id, widget); }

private:
    QWidget& window_;  // owner of message boxes
    QHash<ControlId, QPointer<QWidget>> controls_;
};

QString toQString(std::string_view text);

}  // namespace qv2::ui::qt
