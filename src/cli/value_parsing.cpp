/*
 * Accepts exactly "on" or "off"; any other text, capitals included, fails and leaves `on`
 * unchanged.
 */
#include "cli/value_parsing.h"

namespace qv2::cli {

bool parseOnOff(std::string_view text, bool& on) {
    if (text == "on") {
        on = true;
        return true;
    }
    if (text == "off") {
        on = false;
        return true;
    }
    return false;
}

}  // namespace qv2::cli
