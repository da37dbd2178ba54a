// Texts between the window logic, which speaks UTF-8, and the W calls of Windows, which take
// UTF-16: the platform layer's conversions (what is not valid UTF-8 is shown as U+FFFD).
#pragma once

#include "sys/win32/wide_text.h"

namespace qv2::ui::win32 {

using sys::toUtf8;
using sys::toWide;

}  // namespace qv2::ui::win32
