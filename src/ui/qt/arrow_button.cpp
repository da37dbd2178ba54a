/*
 * Draws a solid triangle over an ordinary push button face. The triangle is sized from the
 * button's rectangle at every paint. The button is built without text, so the constructor gives it
 * an accessible name and tooltip instead.
 */
#include "ui/qt/arrow_button.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace qv2::ui::qt {

namespace {
// The triangle's extent as a share of the button's shorter side.
constexpr double kArrowShare = 0.5;
}  // namespace

ArrowButton::ArrowButton(ArrowDirection direction, const QString& name, QWidget* parent)
    : QPushButton(parent), direction_(direction) {
    setAccessibleName(name);
    setToolTip(name);
}

void ArrowButton::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the triangle sits on top of the finished face.
    QPushButton::paintEvent(event);

    const QRectF area = rect();
    // For example, a 40×30 button gives extent 15 and half 7.5. The tip is then 6 from the centre
    // and the base is 15 across.
    const double extent = std::min(area.width(), area.height()) * kArrowShare;
    const double half = extent / 2;
    // A pressed button's face moves like its text would.
    const double shift = isDown() ? 1.0 : 0.0;
    // Pressing moves the centre 1 pixel right and down.
    const QPointF c = area.center() + QPointF(shift, shift);
    QPolygonF triangle;
    switch (direction_) {
        case ArrowDirection::Left:
            triangle << QPointF(c.x() - half * 0.8, c.y()) << QPointF(c.x() + half * 0.8, c.y() - half)
                     << QPointF(c.x() + half * 0.8, c.y() + half);
            break;
        case ArrowDirection::Right:
            triangle << QPointF(c.x() + half * 0.8, c.y()) << QPointF(c.x() - half * 0.8, c.y() - half)
                     << QPointF(c.x() - half * 0.8, c.y() + half);
            break;
        case ArrowDirection::Up:
            triangle << QPointF(c.x(), c.y() - half * 0.8) << QPointF(c.x() - half, c.y() + half * 0.8)
                     << QPointF(c.x() + half, c.y() + half * 0.8);
            break;
        case ArrowDirection::Down:
            triangle << QPointF(c.x(), c.y() + half * 0.8) << QPointF(c.x() - half, c.y() - half * 0.8)
                     << QPointF(c.x() + half, c.y() - half * 0.8);
            break;
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no pen, the triangle's edge is only its antialiased fill.
    painter.setPen(Qt::NoPen);
    // The colour follows the enabled state, so a disabled arrow takes the palette's disabled
    // button text colour.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setBrush(palette().color(group, QPalette::ButtonText));
    painter.drawPolygon(triangle);
}

}  // namespace qv2::ui::qt
