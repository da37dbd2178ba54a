// What this process holds and spends, read from /proc and getrusage (Win32: Toolhelp, the
// process's handle count and times): for tests that show a link leaves no thread, descriptor
// or memory behind and does not spin while it waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv2::testing {

// Threads of this process now (/proc/self/task).
size_t threadCount();
// True when a descriptor of this process is open on `path` (a device such as /dev/pts/7).
// Win32: for a loopback line's name, this process holds its client end; for a device, it is
// in use (Windows lists no handles by path).
bool holdsDescriptorOn(const std::string& path);
// Open descriptors of this process now (Win32: handles).
size_t descriptorCount();
// User plus system CPU time this process has used, all threads together, in microseconds.
uint64_t cpuTimeMicroseconds();
// Resident set size, in bytes (/proc/self/statm).
uint64_t residentBytes();

}  // namespace qv2::testing
