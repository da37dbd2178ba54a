/*
 * Implements the shared view operations over the id-to-widget map. Each operation looks up the
 * bound widget and picks its action with qobject_cast by kind; an unbound id, a deleted widget or
 * a widget of another kind makes setters do nothing and getters return an empty string, false or
 * 0. Message boxes are parented to the window given at construction. The two explicit
 * instantiations at the end let the template bodies live in this file.
 */
#include "ui/qt/widget_controls.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QUrl>

namespace qv2::ui::qt {

// Converts by length, so the view need not be null-terminated.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <typename V>
void WidgetControls<V>::setText(ControlId id, std::string_view text) {
    // control returns null for an unbound id and, through QPointer, for a deleted widget;
    // qobject_cast of null is null, so no branch runs.
    QWidget* widget = control(id);
    const QString value = toQString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
        edit->setCursorPosition(0);  // long texts show their start
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // On a non-editable combo this selects the matching entry and leaves the selection alone
        // when none matches.
        combo->setCurrentText(value);
    }
}

template <typename V>
std::string WidgetControls<V>::text(ControlId id) const {
    QWidget* widget = control(id);
    QString value;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        value = edit->text();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        value = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        value = button->text();
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        value = combo->currentText();
    }
    // Returned as UTF-8; an unbound id or unhandled widget kind yields an empty string.
    return value.toStdString();
}

template <typename V>
void WidgetControls<V>::setChecked(ControlId id, bool checked) {
    // Ignored by a button that is not checkable.
    if (auto* button = qobject_cast<QAbstractButton*>(control(id))) button->setChecked(checked);
}

template <typename V>
bool WidgetControls<V>::isChecked(ControlId id) const {
    const auto* button = qobject_cast<QAbstractButton*>(control(id));
    return button != nullptr && button->isChecked();
}

template <typename V>
void WidgetControls<V>::setEnabled(ControlId id, bool enabled) {
    if (QWidget* widget = control(id)) widget->setEnabled(enabled);
}

template <typename V>
bool WidgetControls<V>::isEnabled(ControlId id) const {
    const QWidget* widget = control(id);
    return widget != nullptr && widget->isEnabled();
}

template <typename V>
void WidgetControls<V>::setRange(ControlId id, int32_t minimum, int32_t maximum) {
    // The slider clamps its current value into the new range.
    if (auto* slider = qobject_cast<QAbstractSlider*>(control(id))) slider->setRange(minimum, maximum);
}

template <typename V>
void WidgetControls<V>::setPosition(ControlId id, int32_t position) {
    if (auto* slider = qobject_cast<QAbstractSlider*>(control(id))) slider->setValue(position);
}

template <typename V>
int32_t WidgetControls<V>::position(ControlId id) const {
    const auto* slider = qobject_cast<QAbstractSlider*>(control(id));
    // An unbound id reads as 0, the same as a real position of 0.
    return slider != nullptr ? slider->value() : 0;
}

template <typename V>
void WidgetControls<V>::setEntries(ControlId id, const std::vector<std::string>& entries) {
    // A list widget is tried first, then a combo; either way the old entries go before the new
    // ones are added in order.
    if (auto* list = qobject_cast<QListWidget*>(control(id))) {
        list->clear();
        for (const std::string& entry : entries) list->addItem(toQString(entry));
        return;
    }
    auto* combo = qobject_cast<QComboBox*>(control(id));
    if (combo == nullptr) return;
    combo->clear();
    for (const std::string& entry : entries) combo->addItem(toQString(entry));
}

template <typename V>
void WidgetControls<V>::selectEntry(ControlId id, int32_t index) {
    if (auto* combo = qobject_cast<QComboBox*>(control(id))) combo->setCurrentIndex(index);
}

template <typename V>
void WidgetControls<V>::reportInvalidInput(ControlId id, std::string_view message) {
    // The modal warning comes first; afterwards focus goes back to the offending control with its
    // text selected so the operator can retype, editable combos included.
    QMessageBox::warning(&window_, window_.windowTitle(), toQString(message));
    QWidget* widget = control(id);
    if (widget == nullptr) return;
    widget->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo != nullptr && combo->lineEdit() != nullptr) {
        combo->lineEdit()->selectAll();
    }
}

template <typename V>
void WidgetControls<V>::showMessage(std::string_view message) {
    QMessageBox::information(&window_, window_.windowTitle(), toQString(message));
}

template <typename V>
void WidgetControls<V>::openWebAddress(std::string_view address) {
    QDesktopServices::openUrl(QUrl(toQString(address)));
}

// Only these two view interfaces get compiled bodies; another interface would need its own line
// here.
template class WidgetControls<iView>;
template class WidgetControls<iMainView>;

}  // namespace qv2::ui::qt
