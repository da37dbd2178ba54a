// Reading the values operators type on the command line. The number and coordinate parsers
// are shared with the desktop tool's positioning panel; the words are the command line's own.
#pragma once

#include <string_view>

#include "text/value_text.h"

namespace qv2::cli {

using qv2::parseDecimal;
using qv2::parseDecimalAbove;
using qv2::parseDeclination;
using qv2::parseInteger;
using qv2::parseRightAscension;

// "on" or "off".
bool parseOnOff(std::string_view text, bool& on);

}  // namespace qv2::cli
