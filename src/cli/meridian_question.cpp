/*
 * Turns the link's meridian-flip question code into the present-side, target-side and advice texts
 * for the operator, and whether positioning without a flip is allowed: codes 2 and 3 allow it, 4
 * and 5 do not.
 */
#include "cli/meridian_question.h"

namespace qv2::cli {

namespace {
constexpr const char* kWestSide = "West side: Scope looks to east.";
constexpr const char* kEastSide = "East side: Scope looks to west.";
constexpr const char* kFlipRecommended = "Meridian flip recommended.";
constexpr const char* kFlipNeeded = "Meridian flip needed.";
}  // namespace

MeridianSituation meridianSituation(int32_t question) {
    switch (question) {
        case 2:
            return {kWestSide, kEastSide, kFlipRecommended, true};
        case 3:
            return {kEastSide, kWestSide, kFlipRecommended, true};
        case 4:
            return {kWestSide, kEastSide, kFlipNeeded, false};
        case 5:
            return {kEastSide, kWestSide, kFlipNeeded, false};
        default:
            // Both sides read east, and positioning without a flip is not offered.
            return {kEastSide, kEastSide, kFlipNeeded, false};
    }
}

}  // namespace qv2::cli
