// The main window's "Backup settings..." and "Restore settings..." buttons: saving what the
// connection read from the controller to a settings file, and putting a file's settings back
// with the operator's confirmation, a read-back that verifies them and the question whether
// to store them in permanent memory.
//
// Owned by DlgMain, which hands it the buttons' commands, the read-back (onSettingsRead) and
// the end of the connection. Window thread only.
#pragma once

#include <optional>
#include <string>

#include "model/app_model.h"
#include "model/interfaces.h"
#include "ui/view.h"
#include "workbench/settings_file.h"

namespace qv2::ui {

class SettingsBackup {
public:
    static constexpr const char* kSuggestedFileName = "qv2-encoder-settings.json";

    SettingsBackup(iQV2Control& link, const AppModel& model) : link_(link), model_(model) {}

    void enable(iView& view, bool connected);
    // True when `id` is one of its buttons.
    bool onCommand(iMainView& view, ControlId id);
    // The settings asked for after a restore are in the model's window copy.
    void onSettingsRead(iMainView& view);
    // A read-back still awaited will not come.
    void onPortClosed() { awaitingReadBack_.reset(); }
    // The link refused or gave up a request while the read-back was awaited ("Not connected
    // yet" included): it will not come.
    void onStatus(iMainView& view, int32_t code);

    bool awaitingReadBack() const { return awaitingReadBack_.has_value(); }

private:
    void backup(iMainView& view);
    void restore(iMainView& view);
    void showWrittenSettings(iMainView& view);

    iQV2Control& link_;
    const AppModel& model_;
    // The file whose settings were written, until they are read back.
    std::optional<workbench::SettingsSnapshot> awaitingReadBack_;
    // The question before a restore is modal: the port may close while it is open.
    bool connected_ = false;
};

}  // namespace qv2::ui
