/*
 * Splits a time_t into local calendar fields with the reentrant localtime_r.
 */
#include "sys/local_time_fields.h"

#include <time.h>

namespace qv2::sys {

void localTimeFields(std::time_t instant, std::tm& fields) {
    ::localtime_r(&instant, &fields);
}

}  // namespace qv2::sys
