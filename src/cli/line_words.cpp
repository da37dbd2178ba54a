#include "cli/line_words.h"

namespace qv2::cli {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

LineWords splitLineWords(std::string_view line) {
    LineWords result;
    std::string word;
    // A word may be empty ('') yet still be a word; blanks alone make none.
    bool inWord = false;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (isBlank(c)) {
            if (inWord) result.words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++i;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (i + 1 >= line.size()) {
                result.error = "a backslash ends the line";
                return result;
            }
            word += line[i + 1];
            i += 2;
        } else if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos) {
                result.error = "a single quote is not closed";
                return result;
            }
            word.append(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '"') {
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    result.error = "a double quote is not closed";
                    return result;
                }
                const char q = line[i];
                if (q == '"') break;
                // Any other backslash inside double quotes is kept as written, so "a\nb" yields a,
                // backslash, n, b.
                if (q == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    word += line[i + 1];
                    i += 2;
                    continue;
                }
                word += q;
                ++i;
            }
            ++i;
        } else {
            word += c;
            ++i;
        }
    }
    // The last word has no blank after it, so it is pushed here; for example, ls '' gives ls and
    // an empty word.
    if (inWord) result.words.push_back(std::move(word));
    result.ok = true;
    return result;
}

}  // namespace qv2::cli
