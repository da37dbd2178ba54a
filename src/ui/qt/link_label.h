// A label that looks and acts like a web link: underlined, in the link colour, with the hand
// cursor; a left click, or Space while it has the keyboard focus, calls the given action.
// Enter is left to the dialog, where it means Ok; a focus frame shows when the keyboard is on
// the link.
#pragma once

#include <QLabel>
#include <functional>

namespace qv2::ui::qt {

class LinkLabel : public QLabel {
public:
    explicit LinkLabel(QWidget* parent = nullptr);

    void setAction(std::function<void()> action) { action_ = std::move(action); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> action_;
};

}  // namespace qv2::ui::qt
