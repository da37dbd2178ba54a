// Counts the heap allocations of the whole process (every thread): the bench replaces the
// global operator new, and a measurement reads the count before and after its loop.
#pragma once

#include <cstdint>

namespace qv2::bench {

uint64_t allocationCount();

}  // namespace qv2::bench
