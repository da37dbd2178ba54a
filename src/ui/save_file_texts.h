// The caption and the file-type filter of a "save as" dialog, worked out from the file name a
// panel suggests, so that every face asks for a log as a log and for a CSV export as CSV.
// Filters use the "Description (*.ext);;All files (*)" form that Qt's file dialog takes.
//
// Called by a face on the window thread when a panel asks it to choose a file.
#pragma once

#include <string>
#include <string_view>

namespace qv2::ui {

struct SaveFileTexts {
    std::string caption;
    std::string filter;
};

SaveFileTexts saveFileTexts(std::string_view suggestedName);

}  // namespace qv2::ui
