/*
 * Builds the log panel: the four widgets are made in the initialiser list, so the accessors return
 * them as soon as the constructor ends. The constructor then sets their look and lays them out as
 * the log text above one row of the trace switch, a stretch, Copy and Save. The widgets are made
 * without a parent and become the panel's children through its layout.
 */
#include "ui/qt/log_panel_widget.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/log_book.h"

namespace qv2::ui::qt {

namespace {
constexpr int kVisibleLines = 10;
}  // namespace

LogPanelWidget::LogPanelWidget(QWidget* parent)
    : QGroupBox("Log", parent),
      logText_(new QPlainTextEdit),
      traceSwitch_(new QCheckBox("Protocol trace")),
      copy_(new QPushButton("Copy")),
      save_(new QPushButton("Save...")) {
    logText_->setReadOnly(true);
    // The widget drops its oldest lines where the logic's book does.
    logText_->setMaximumBlockCount(static_cast<int>(LogBook::kDefaultCapacity));
    logText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    logText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // At least ten lines of the fixed font tall.
    logText_->setMinimumHeight(logText_->fontMetrics().height() * kVisibleLines);
    traceSwitch_->setToolTip("Adds every frame sent (TX) and received (RX) on the serial line to the log");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(traceSwitch_);
    // The stretch pushes Copy and Save to the right edge, away from the switch.
    buttons->addStretch(1);
    buttons->addWidget(copy_);
    buttons->addWidget(save_);

    auto* layout = new QVBoxLayout(this);
    // Stretch 1 gives the log text all the spare height of the panel.
    layout->addWidget(logText_, 1);
    layout->addLayout(buttons);
}

}  // namespace qv2::ui::qt
