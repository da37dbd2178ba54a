// The desktop tool's log: lines of text, each opened by the local time of day it stands for
// ("21:07:33.250 Connecting..."). Only the last `capacity` lines are kept, so that a session
// that runs all night does not grow without end; the oldest line goes first.
//
// Window thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "sys/local_clock.h"

namespace qv2::ui {

class LogBook {
public:
    static constexpr size_t kDefaultCapacity = 10000;

    explicit LogBook(size_t capacity = kDefaultCapacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    // Adds `text` at the time of day `time` and returns the whole line as kept.
    const std::string& add(const sys::LocalTimeOfDay& time, std::string_view text);

    size_t capacity() const { return capacity_; }
    size_t size() const { return lines_.size(); }
    const std::string& line(size_t index) const { return lines_[index]; }
    // Every line kept, oldest first, each ended by a newline.
    std::string text() const;

    // "HH:MM:SS.mmm".
    static std::string timeText(const sys::LocalTimeOfDay& time);

private:
    size_t capacity_;
    std::deque<std::string> lines_;
};

}  // namespace qv2::ui
