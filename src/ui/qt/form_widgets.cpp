/*
 * Builds the small form widgets the window templates share, each created without a parent so that
 * the layout it is added to takes it over. Both field builders size through sizeFor, so read-only
 * and editable fields given the same sample line up in width. Only the look is set here; binding
 * and content are left to the windows.
 */
#include "ui/qt/form_widgets.h"

#include <QFontMetrics>

namespace qv2::ui::qt {

namespace {

// Room for the frame and the cursor besides the text itself.
constexpr int kFieldPaddingChars = 2;

// Sets only a minimum, so a layout may still widen the field: the sample's pixel advance plus two
// average character widths, e.g. a 70 px sample at 7 px per character gives 84 px.
void sizeFor(QLineEdit* field, const QString& sample) {
    const QFontMetrics metrics(field->font());
    field->setMinimumWidth(metrics.horizontalAdvance(sample) +
                           kFieldPaddingChars * metrics.averageCharWidth());
}

}  // namespace

QLabel* captionLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLabel* headingLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLineEdit* readOnlyField(const QString& sample) {
    auto* field = new QLineEdit;
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::ClickFocus);  // can be selected and copied, but is no tab stop
    // Takes the window colour for the base, so a read-only field reads as shaded next to the white
    // editable ones while keeping its frame.
    QPalette shaded = field->palette();
    shaded.setColor(QPalette::Base, shaded.color(QPalette::Window));
    field->setPalette(shaded);
    sizeFor(field, sample);
    return field;
}

QLineEdit* editField(const QString& sample) {
    auto* field = new QLineEdit;
    sizeFor(field, sample);
    return field;
}

QFrame* etchedLine() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void makeBold(QLabel* label, double scale) {
    QFont font = label->font();
    font.setBold(true);
    // Scales the current point size, e.g. 9 pt by 1.5 gives 13.5 pt.
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
}

}  // namespace qv2::ui::qt
