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
#pragma once

#include <string>
#include <string_view>

#include "sim/simulator_config.h"

namespace qv2::sim {

std::string formatSettings(const ControllerSettings& settings);
// False with `error` set when `text` is not a complete, valid settings text.
bool parseSettings(std::string_view text, ControllerSettings& settings, std::string& error);

// False with `error` set when the file cannot be read or is not valid.
bool readSettingsFile(const std::string& path, ControllerSettings& settings, std::string& error);
// Writes a temporary file beside `path` and renames it over `path`, so that a crash leaves
// either the old settings or the new ones, never a torn file.
bool writeSettingsFile(const std::string& path, const ControllerSettings& settings, std::string& error);

}  // namespace qv2::sim
