// The calendar fields of an instant in the computer's time zone: the one call that differs
// between the systems behind the local clock (localtime_r, localtime_s). Both are
// thread-safe, unlike localtime.
#pragma once

#include <ctime>

namespace qv2::sys {

void localTimeFields(std::time_t instant, std::tm& fields);

}  // namespace qv2::sys
