/*
 * Implements the link label: the constructor sets the link look once from the current font and
 * palette. The mouse and key handlers call the action only when one is set and otherwise pass the
 * event to QLabel. paintEvent draws the label as usual and then adds the focus frame.
 */
#include "ui/qt/link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace qv2::ui::qt {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, colours.color(QPalette::Link));
    setPalette(colours);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);  // reachable from the keyboard; Space opens it
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the label, so pressing and dragging off it calls nothing, as
    // with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_) {
        action_();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    // Space with a modifier, or with no action set, falls through to QLabel.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && action_) {
        action_();
        return;
    }
    QLabel::keyPressEvent(event);  // ignored, so Enter reaches the dialog
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    // The label is painted first, so the frame lies on top of the text; without focus nothing more
    // is drawn.
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // The frame is drawn against the label's own background colour.
    option.backgroundColor = palette().color(backgroundRole());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

}  // namespace qv2::ui::qt
