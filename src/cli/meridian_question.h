// The link's meridian-flip question (situations 1 to 5) as the operator reads it: the same
// present-state, target-state and advice texts as the desktop tool's question dialog, and
// whether positioning without a flip may be offered.
#pragma once

#include <cstdint>

namespace qv2::cli {

struct MeridianSituation {
    const char* presentState;
    const char* targetState;
    const char* advice;
    bool withoutFlipAllowed;
};

// Any code other than 2 to 5 reads as situation 1 (a flip was interrupted).
MeridianSituation meridianSituation(int32_t question);

}  // namespace qv2::cli
