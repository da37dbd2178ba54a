/*
 * Picks the save dialog's caption and filter from the suggested name's extension. The path is cut
 * at the last slash or backslash, and the text from the last dot on is lowered and compared with
 * three known kinds. A known kind gets its own caption and description; an unknown one gets "Save
 * as" and a filter built from the extension; no usable extension gets only the all-files filter.
 * For example, "logs/Run.CSV" gives "Export CSV" and "CSV files (*.csv);;All files (*)", while
 * "a.Xyz" gives "Xyz files (*.xyz);;All files (*)".
 */
#include "ui/save_file_texts.h"

#include <array>

namespace qv2::ui {

namespace {

struct KnownKind {
    std::string_view extension;  // with the dot, lower case
    const char* caption;
    const char* description;
};

constexpr std::array<KnownKind, 3> kKnownKinds = {{
    {".txt", "Save log", "Text files"},
    {".csv", "Export CSV", "CSV files"},
    {".json", "Backup settings", "Settings files"},
}};

constexpr const char* kAllFiles = "All files (*)";

// Lowers ASCII letters only; other bytes pass unchanged.
std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

SaveFileTexts saveFileTexts(std::string_view suggestedName) {
    const size_t slash = suggestedName.find_last_of("/\\");
    const std::string_view name =
        slash == std::string_view::npos ? suggestedName : suggestedName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A leading dot makes a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {"Save as", kAllFiles};
    const std::string_view extension = name.substr(dot);
    const std::string lower = lowerCase(extension);
    for (const KnownKind& kind : kKnownKinds) {
        if (lower == kind.extension) {
            return {kind.caption,
                    std::string(kind.description) + " (*" + std::string(kind.extension) + ");;" + kAllFiles};
        }
    }
    return {"Save as", std::string(extension.substr(1)) + " files (*" + lower + ");;" + kAllFiles};
}

}  // namespace qv2::ui
