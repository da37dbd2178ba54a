// A push button showing a solid triangle, drawn for the button's size at paint time so that
// it is sharp at any screen scale. The direction pad's four buttons.
#pragma once

#include <QPushButton>

namespace qv2::ui::qt {

enum class ArrowDirection { Left, Right, Up, Down };

class ArrowButton : public QPushButton {
public:
    ArrowButton(ArrowDirection direction, const QString& name, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ArrowDirection direction_;
};

}  // namespace qv2::ui::qt
