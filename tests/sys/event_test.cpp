/*
 * Tests Event: a manual event stays set until it is reset, an auto event is taken by one
 * successful wait, and waitAny looks at its first event before its second and takes only the one
 * it reports. The timing tests put a lower and an upper bound on how long a wait lasts.
 */
#include "sys/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv2::sys {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using WaitResult = Event::WaitResult;

TEST(EventTest, ManualResetStaysSetUntilReset) {
    Event event(Event::Reset::Manual);
    ASSERT_TRUE(event.valid());
    EXPECT_FALSE(event.isSet());
    EXPECT_EQ(event.wait(0ms), WaitResult::TimedOut);

    event.set();
    event.set();
    // Waiting does not clear a manual event, so both waits succeed.
    EXPECT_EQ(event.wait(0ms), WaitResult::First);
    EXPECT_EQ(event.wait(0ms), WaitResult::First);
    EXPECT_TRUE(event.isSet());

    event.reset();  // one reset clears however many sets came before
    EXPECT_FALSE(event.isSet());
    EXPECT_EQ(event.wait(0ms), WaitResult::TimedOut);
}

TEST(EventTest, AutoResetIsTakenByOneWait) {
    Event event(Event::Reset::Auto);
    event.set();
    event.set();
    // isSet() does not take an auto event: both calls see it set, and only the wait below takes
    // it.
    EXPECT_TRUE(event.isSet());
    EXPECT_TRUE(event.isSet());
    EXPECT_EQ(event.wait(0ms), WaitResult::First);
    // Two sets before any wait left one signal, not two.
    EXPECT_EQ(event.wait(0ms), WaitResult::TimedOut);
}

TEST(EventTest, AutoResetWakesExactlyOneOfTwoWaiters) {
    Event event(Event::Reset::Auto);
    std::atomic<int> woken{0};
    std::atomic<int> timedOut{0};
    const auto waiter = [&] {
        // The set comes after 20 ms, while both threads are waiting; the one not woken times out
        // at 300 ms.
        const WaitResult result = event.wait(300ms);
        (result == WaitResult::First ? woken : timedOut)++;
    };
    std::thread a(waiter);
    std::thread b(waiter);
    std::this_thread::sleep_for(20ms);
    event.set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(timedOut.load(), 1);
}

TEST(EventTest, WaitAnyPrefersFirstAndTakesOnlyTheWinner) {
    Event first(Event::Reset::Auto);
    Event second(Event::Reset::Auto);
    first.set();
    second.set();
    // With both set, the first call reports and clears only the first event; the second call then
    // finds the second.
    EXPECT_EQ(Event::waitAny(first, second, 0ms), WaitResult::First);
    EXPECT_EQ(Event::waitAny(first, second, 0ms), WaitResult::Second);
    EXPECT_EQ(Event::waitAny(first, second, 0ms), WaitResult::TimedOut);

    Event stop(Event::Reset::Manual);
    stop.set();
    second.set();
    // The manual stop event wins both calls and is never cleared, so the second event is left
    // untaken.
    EXPECT_EQ(Event::waitAny(stop, second, 0ms), WaitResult::First);
    EXPECT_EQ(Event::waitAny(stop, second, 0ms), WaitResult::First);  // manual stays set
    EXPECT_TRUE(second.isSet());
}

TEST(EventTest, WaitAnyTimesOutAfterTheTimeout) {
    Event first(Event::Reset::Manual);
    Event second(Event::Reset::Manual);
    const auto start = Clock::now();
    EXPECT_EQ(Event::waitAny(first, second, 30ms), WaitResult::TimedOut);
    const auto elapsed = Clock::now() - start;
    // The lower bound shows the wait did not return early.
    EXPECT_GE(elapsed, 30ms);
    EXPECT_LT(elapsed, 500ms);
}

TEST(EventTest, WaitWithoutLimitWakesAsSoonAsAnotherThreadSets) {
    Event stop(Event::Reset::Manual);
    Event work(Event::Reset::Auto);
    Clock::time_point setAt;
    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        setAt = Clock::now();
        work.set();
    });
    const WaitResult result = Event::waitAny(stop, work, kWaitForever);
    const auto wokenAt = Clock::now();
    setter.join();
    EXPECT_EQ(result, WaitResult::Second);
    EXPECT_LT(wokenAt - setAt, 100ms);  // far below any waiting in slices
}

}  // namespace
}  // namespace qv2::sys
