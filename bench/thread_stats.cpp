/*
 * Lists this process's thread IDs from /proc/self/task in ascending order and, for each, reads its
 * voluntary and nonvoluntary context-switch counts from its status file. newThreads depends on
 * that sort, since std::set_difference needs both inputs sorted.
 */
#include "thread_stats.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace qv2::bench {

std::vector<int> threadIds() {
    std::vector<int> ids;
    std::error_code failure;
    // A listing error stops the loop and returns the IDs gathered so far.
    for (std::filesystem::directory_iterator it("/proc/self/task", failure), end; !failure && it != end;
         it.increment(failure))
        ids.push_back(std::stoi(it->path().filename().string()));
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<ThreadSwitches> threadSwitches() {
    std::vector<ThreadSwitches> all;
    for (int tid : threadIds()) {
        std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
        // A thread that exits before its status file is read keeps zero counts.
        ThreadSwitches t{tid, 0, 0};
        std::string line;
        while (std::getline(status, line)) {
            // rfind at position 0 is a prefix test, so "nonvoluntary_ctxt_switches:" does not
            // match here.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                t.voluntary = std::stoull(line.substr(line.find(':') + 1));
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                t.involuntary = std::stoull(line.substr(line.find(':') + 1));
        }
        all.push_back(t);
    }
    return all;
}

std::vector<int> newThreads(const std::vector<int>& before, const std::vector<int>& now) {
    std::vector<int> added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
    return added;
}

}  // namespace qv2::bench
