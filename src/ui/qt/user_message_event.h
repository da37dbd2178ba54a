// The message the link side posts to the main window (kind and one value), as a Qt event.
// Posted from the link thread with QCoreApplication::postEvent, delivered on the GUI thread.
#pragma once

#include <QEvent>
#include <cstdint>

namespace qv2::ui::qt {

class UserMessageEvent : public QEvent {
public:
    static QEvent::Type eventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    UserMessageEvent(uint32_t kind, int32_t value) : QEvent(eventType()), kind(kind), value(value) {}

    const uint32_t kind;
    const int32_t value;
};

}  // namespace qv2::ui::qt
