// The threads of this process and how often each has been switched out
// (/proc/self/task/<tid>/status): voluntarily, when it went to sleep (one per wake-up that
// follows), and involuntarily, when the scheduler preempted it (other load on the machine).
#pragma once

#include <cstdint>
#include <vector>

namespace qv2::bench {

struct ThreadSwitches {
    int tid;
    uint64_t voluntary;
    uint64_t involuntary;
};

std::vector<ThreadSwitches> threadSwitches();
std::vector<int> threadIds();
// Threads in `now` that are not in `before`.
std::vector<int> newThreads(const std::vector<int>& before, const std::vector<int>& now);

}  // namespace qv2::bench
