/*
 * Checks how a save dialog's caption and file-type filter follow the extension of the suggested
 * name. It covers the log and monitor names, known extensions in any letter case, paths with
 * slashes or backslashes, an unknown extension that gets a filter of its own, and names with no
 * usable extension, which fall back to all files.
 */
#include "ui/save_file_texts.h"

#include <gtest/gtest.h>

#include "ui/log_panel.h"
#include "ui/monitor_panel.h"

namespace qv2::ui {
namespace {

// Only the extension of the last path part counts, so "dir.csv/plain" has none. A name that is
// only a dot and an extension, or that ends in a dot, also gets the all-files filter.
TEST(SaveFileTexts, FollowTheSuggestedName) {
    struct Case {
        const char* name;
        const char* caption;
        const char* filter;
    };
    const Case cases[] = {
        {LogPanel::kSuggestedFileName, "Save log", "Text files (*.txt);;All files (*)"},
        {MonitorPanel::kSuggestedFileName, "Export CSV", "CSV files (*.csv);;All files (*)"},
        {"READINGS.CSV", "Export CSV", "CSV files (*.csv);;All files (*)"},
        {"/home/op/run.2024.csv", "Export CSV", "CSV files (*.csv);;All files (*)"},
        {"C:\\logs.d\\session.txt", "Save log", "Text files (*.txt);;All files (*)"},
        {"settings.json", "Backup settings", "Settings files (*.json);;All files (*)"},
        {"trace.bin", "Save as", "bin files (*.bin);;All files (*)"},
        {"no-extension", "Save as", "All files (*)"},
        {"dir.csv/plain", "Save as", "All files (*)"},
        {".csv", "Save as", "All files (*)"},
        {"trailing.", "Save as", "All files (*)"},
        {"", "Save as", "All files (*)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveFileTexts texts = saveFileTexts(c.name);
        EXPECT_EQ(texts.caption, c.caption);
        EXPECT_EQ(texts.filter, c.filter);
    }
}

}  // namespace
}  // namespace qv2::ui
