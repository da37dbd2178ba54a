/*
 * Supplies the process-wide iLinkClock: microseconds since each std::chrono clock's epoch,
 * steady_clock for monotonicMicros and system_clock for utcMicros. One function-local static
 * serves every caller.
 */
#include "link/link_clock.h"

#include <chrono>

namespace qv2 {

namespace {
class SystemLinkClock final : public iLinkClock {
public:
    int64_t monotonicMicros() const override {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
    int64_t utcMicros() const override {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }
};
}  // namespace

const iLinkClock& systemLinkClock() {
    static const SystemLinkClock clock;
    return clock;
}

}  // namespace qv2
