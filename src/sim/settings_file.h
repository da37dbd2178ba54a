// The simulator's stored settings on disk, so that a `store` survives a restart of the
// program as it survives a power cycle of the controller.
//
// Text, one key=value per line, values decimal; blank lines and lines starting with '#'
// are skipped. Every key must appear exactly once:
//
//   ra.flags  ra.leadingBits  ra.bitsPerRev  ra.revBits        (encoder format, 0..255)
//   dec.flags dec.leadingBits dec.bitsPerRev dec.revBits
//   encoderReverse  motorReverse  motorReverseCompanion         (0..255)
//   ra.encoderOffset  dec.encoderOffset                         (0..4294967295)
//
// A file that breaks these rules is refused as a whole, with the line at fault named, so that
// nothing is half applied.
//
// The file is read only when it is a regular file of at most kMaxSettingsFileBytes, and
// replaced through a private temporary file beside it (sys/regular_file.h), so that a path
// someone else controls cannot hang, exhaust or redirect the simulator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sim/simulator_config.h"

namespace qv2::sim {

// A settings text is a few hundred bytes.
inline constexpr size_t kMaxSettingsFileBytes = 64 * 1024;

std::string formatSettings(const ControllerSettings& settings);
// False with `error` set when `text` is not a complete, valid settings text.
bool parseSettings(std::string_view text, ControllerSettings& settings, std::string& error);

enum class SettingsFileRead { Read, Missing, Refused };
// Missing leaves `settings` as they were. Refused, with `error` set: not a regular file, too
// large, unreadable, or not a valid settings text.
SettingsFileRead readSettingsFile(const std::string& path, ControllerSettings& settings, std::string& error);
// False with `error` set when the file could not be replaced; it then holds what it held.
bool writeSettingsFile(const std::string& path, const ControllerSettings& settings, std::string& error);

}  // namespace qv2::sim
