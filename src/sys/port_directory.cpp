#include "sys/port_directory.h"

#include <cstring>

namespace qv2::sys {

int32_t PortDirectory::registerPort(const char* path, PortKind kind) {
    if (path == nullptr || path[0] == '\0') return 0;
    const size_t length = ::strnlen(path, PortEntry::kMaxPath);
    if (length >= PortEntry::kMaxPath) return 0;

    std::lock_guard lock(mutex_);
    for (int32_t number = 1; number <= used_; ++number) {
        if (std::strcmp(entries_[number].path, path) == 0) {
            // The latest registration says what the path is now (a pseudo-terminal's path
            // can come back after the simulator that had it is gone).
            entries_[number].kind = kind;
            return number;
        }
    }
    if (used_ == kMaxNumber) return 0;
    const int32_t number = ++used_;
    std::memcpy(entries_[number].path, path, length + 1);
    entries_[number].kind = kind;
    return number;
}

bool PortDirectory::resolve(int32_t number, PortEntry& entry) const {
    std::lock_guard lock(mutex_);
    if (number < 1 || number > used_) return false;
    entry = entries_[number];
    return true;
}

}  // namespace qv2::sys
