// Reading and writing a non-blocking descriptor the way every device of sys/ needs it: a
// read that also ends when a stop event is signalled or a deadline passes, and a write of
// every byte that gives up at a deadline. One poll() per wait; no sleeping in between.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sys/deadline.h"
#include "sys/event.h"

namespace qv2::sys {

enum class DescriptorRead { Data, Stopped, TimedOut, Gone };

// On Data, `count` is at least 1. Gone: end of file, a hung-up line or a removed device (EIO),
// or a stop event that cannot be waited on.
DescriptorRead readOrStop(int fd, uint8_t* buffer, size_t max, size_t& count, Event& stop,
                          const Deadline& deadline);

enum class DescriptorWrite { Ok, TimedOut, Failed };

// `written` counts the bytes that went out, also when the write gives up or fails.
DescriptorWrite writeAll(int fd, const uint8_t* bytes, size_t count, const Deadline& giveUp, size_t& written);

}  // namespace qv2::sys
