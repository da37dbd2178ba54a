// The small widgets the window templates are made of, in one look: labels, read-only and
// editable fields sized for their content, etched lines.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QString>

namespace qv2::ui::qt {

// A right-aligned label that ends a form row's caption.
QLabel* captionLabel(const QString& text);
// A centred column heading.
QLabel* headingLabel(const QString& text);
// A bordered read-only field, shaded like the window, wide enough for `sample`.
QLineEdit* readOnlyField(const QString& sample);
// An editable field wide enough for `sample`.
QLineEdit* editField(const QString& sample);
QFrame* etchedLine();
// `label`'s font, scaled and made bold.
void makeBold(QLabel* label, double scale);

}  // namespace qv2::ui::qt
