// Small text files that a program keeps for itself (the simulator's stored settings), read
// and replaced so that a path someone else controls cannot hurt the program: only a regular
// file is read (never a FIFO that blocks the open, a device that never ends, or a directory),
// its size is capped, and a replacement is written to a private temporary file created
// exclusively in the same folder, then renamed over the path, so that a planted symbolic
// link is never followed for writing and a crash leaves the old contents or the new, never a
// torn file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv2::sys {

enum class FileReadResult { Ok, Missing, NotRegular, TooLarge, Failed };

// Reads the whole file at `path` into `contents` when it is a regular file of at most
// `maxBytes` bytes. On anything but Ok, `error` says why in words for the operator (with the
// path); `contents` is then empty. Never blocks on what the path names.
FileReadResult readRegularFile(const std::string& path, size_t maxBytes, std::string& contents,
                               std::string& error);

// Replaces the file at `path` with `contents` as described above. False, with `error` set,
// when it could not; the file at `path` is then as it was and no temporary file is left.
bool replaceFile(const std::string& path, std::string_view contents, std::string& error);

}  // namespace qv2::sys
