// A point in time after which a wait gives up, turned into the millisecond time-outs that the
// system's waits take. Inside sys/ only: every blocking call there waits in one system wait,
// and an interrupted or spurious wake-up waits again for what is left.
#pragma once

#include <chrono>
#include <climits>

namespace qv2::sys {

class Deadline {
public:
    // A negative time-out never expires.
    explicit Deadline(std::chrono::milliseconds timeout)
        : never_(timeout.count() < 0),
          end_(std::chrono::steady_clock::now() + (never_ ? Duration{} : timeout)) {}

    bool never() const { return never_; }
    std::chrono::steady_clock::time_point end() const { return end_; }
    bool expired() const { return !never_ && std::chrono::steady_clock::now() >= end_; }

    // What is left, rounded up; kWaitForever when it never expires.
    std::chrono::milliseconds left() const {
        if (never_) return std::chrono::milliseconds(-1);
        const auto rest =
            std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        return rest.count() > 0 ? rest : std::chrono::milliseconds(0);
    }

    // -1 (wait without limit) or the time left, rounded up so that poll() does not return a
    // hair early and make the caller wait again with 0.
    int pollTimeout() const {
        if (never_) return -1;
        const auto left = end_ - std::chrono::steady_clock::now();
        if (left <= Duration::zero()) return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }

private:
    using Duration = std::chrono::steady_clock::duration;
    bool never_;
    std::chrono::steady_clock::time_point end_;
};

}  // namespace qv2::sys
