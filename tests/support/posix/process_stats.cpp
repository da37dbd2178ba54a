/*
 * Counts this process's threads and descriptors by listing /proc/self folders, finds an open
 * descriptor by its link target, and reads CPU time from getrusage and resident memory from
 * /proc/self/statm.
 */
#include "support/process_stats.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace qv2::testing {

namespace {
// An error opening or stepping the listing ends the count early, so an unreadable folder gives 0
// rather than an exception.
size_t entries(const char* folder) {
    std::error_code failure;
    size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure))
        ++count;
    return count;
}
}  // namespace

size_t threadCount() {
    return entries("/proc/self/task");
}

size_t descriptorCount() {
    // The iterator's own descriptor on /proc/self/fd is among the entries.
    const size_t count = entries("/proc/self/fd");
    return count > 0 ? count - 1 : 0;
}

bool holdsDescriptorOn(const std::string& path) {
    std::error_code failure;
    for (std::filesystem::directory_iterator it("/proc/self/fd", failure), end; !failure && it != end;
         it.increment(failure)) {
        std::error_code unreadable;
        // The error_code form of read_symlink keeps one unreadable link from throwing or ending
        // the scan.
        if (std::filesystem::read_symlink(it->path(), unreadable) == path) return true;
    }
    return false;
}

uint64_t cpuTimeMicroseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& t) { return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_usec); };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

uint64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t sizePages = 0;
    uint64_t residentPages = 0;
    statm >> sizePages >> residentPages;
    // The second statm field is resident pages, so 1000 pages at 4096 bytes gives 4096000. A
    // failed read leaves the fields at 0.
    return residentPages * uint64_t(::sysconf(_SC_PAGESIZE));
}

}  // namespace qv2::testing
