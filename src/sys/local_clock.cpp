/*
 * Backs systemLocalClock() with the operating system's clock: timeOfDay() splits an instant into
 * whole seconds, which localTimeFields() turns into local fields, and leftover milliseconds.
 */
#include "sys/local_clock.h"

#include "sys/local_time_fields.h"

namespace qv2::sys {
namespace {

class SystemLocalClock final : public LocalClock {
public:
    Instant now() const override { return std::chrono::system_clock::now(); }

    LocalTimeOfDay timeOfDay(Instant instant) const override {
        const auto sinceEpoch = instant.time_since_epoch();
        // Flooring keeps millis within 0..999 before the epoch too: -1.3 s gives -2 s and 700 ms.
        const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
        std::tm fields{};
        localTimeFields(static_cast<std::time_t>(seconds.count()), fields);
        return {fields.tm_hour, fields.tm_min, fields.tm_sec, static_cast<int32_t>(millis.count())};
    }
};

}  // namespace

const LocalClock& systemLocalClock() {
    static const SystemLocalClock clock;
    return clock;
}

}  // namespace qv2::sys
