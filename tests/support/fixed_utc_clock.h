// A UTC clock that shows whatever instant the test sets. Thread-safe: the link thread reads it
// while the test thread moves it.
#pragma once

#include <mutex>

#include "sys/utc_clock.h"

namespace qv2 {

class FixedUtcClock : public sys::UtcClock {
  public:
    FixedUtcClock() = default;
    explicit FixedUtcClock(const sys::UtcTime& time) : time_(time) {}

    sys::UtcTime now() const override {
        std::lock_guard guard(mutex_);
        return time_;
    }

    void set(const sys::UtcTime& time) {
        std::lock_guard guard(mutex_);
        time_ = time;
    }

  private:
    mutable std::mutex mutex_;
    sys::UtcTime time_;
};

}  // namespace qv2
