// The words of one line of a qv2-encoder-cli session, split as a shell splits a command line,
// so that a line reads as the same command typed after the program's name. Main thread.
//
//   blanks (space, tab, carriage return)  separate words
//   'text'     literal, blanks and backslashes included
//   "text"     literal except that \" and \\ stand for a quote and a backslash
//   \c         outside quotes: the character c itself
//   ''  ""     an empty word
// No variables, globbing or operators: $, *, |, ; and the like are ordinary characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv2::cli {

struct LineWords {
    bool ok = false;
    std::vector<std::string> words;
    std::string error;  // when not ok: an open quote or a backslash at the end of the line
};

LineWords splitLineWords(std::string_view line);

}  // namespace qv2::cli
