/*
 * Formats the log's lines. Each line kept in the bounded deque starts with a zero-padded
 * HH:MM:SS.mmm time, and text() joins all lines with newlines for copying or saving.
 */
#include "ui/log_book.h"

namespace qv2::ui {

namespace {

// Writes value in decimal, left-padded with zeros to width. A negative value is written as 0, and
// a value wider than width is not cut: with width 2, hour 7 gives "07" and 123 gives "123".
void appendDigits(std::string& out, int32_t value, int width) {
    char digits[12];
    int count = 0;
    auto rest = static_cast<uint32_t>(value < 0 ? 0 : value);
    do {
        digits[count++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && count < int(sizeof digits));
    for (int pad = count; pad < width; ++pad) out += '0';
    while (count > 0) out += digits[--count];
}

}  // namespace

std::string LogBook::timeText(const sys::LocalTimeOfDay& time) {
    std::string text;
    text.reserve(12);
    appendDigits(text, time.hour, 2);
    text += ':';
    appendDigits(text, time.minute, 2);
    text += ':';
    appendDigits(text, time.second, 2);
    text += '.';
    appendDigits(text, time.millisecond, 3);
    return text;
}

const std::string& LogBook::add(const sys::LocalTimeOfDay& time, std::string_view text) {
    // The constructor keeps capacity_ at least 1, so dropping the oldest line here always leaves
    // room for the new one.
    if (lines_.size() == capacity_) lines_.pop_front();
    std::string line = timeText(time);
    line += ' ';
    line += text;
    lines_.push_back(std::move(line));
    return lines_.back();
}

std::string LogBook::text() const {
    size_t total = 0;
    // Each line is counted with its newline so the single reserve covers the whole result; an
    // empty book yields an empty string.
    for (const std::string& line : lines_) total += line.size() + 1;
    std::string all;
    all.reserve(total);
    for (const std::string& line : lines_) {
        all += line;
        all += '\n';
    }
    return all;
}

}  // namespace qv2::ui
