// The long-lived objects of the desktop tool and the order in which they are made, wired
// and taken down. A face creates one session, builds its window on mainDlg(), calls start(),
// runs its event loop on this (the window) thread and, when the window has closed, calls
// shutDown() (the destructor does it too).
//
// Start-up: HeartBeat, AppModel, CommControl (its link thread runs from here on), link and
// heartbeat listener wired, DlgMain, callback and sender wired; start() starts the ticks.
// The log's trace recorder lives in DlgMain and is handed to the link only while the
// operator has the trace switched on; shut-down takes the way to the link away first.
// Shut-down: callback cleared, heartbeat listener cleared (no tick in progress afterwards),
// heartbeat stopped, CommControl destroyed (link and reader threads end, an open port is
// closed); only then DlgMain (and the simulator it may have started), AppModel, HeartBeat.
// Nothing is sent to the controller at exit: it keeps tracking or moving as it was.
#pragma once

#include <memory>

#include "link/comm_control.h"
#include "link/heart_beat.h"
#include "model/app_model.h"
#include "sys/port_directory.h"
#include "ui/dlg_main.h"

namespace qv2::ui {

class AppSession {
public:
    explicit AppSession(SerialPortLister lister = sys::listSerialPorts);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    DlgMain& mainDlg() { return *mainDlg_; }
    AppModel& model() { return *model_; }
    // Null once shut down.
    CommControl* link() { return link_.get(); }

    void start();
    // Idempotent. Call it after the window's event loop has ended, before the window's
    // controls are destroyed.
    void shutDown();

private:
    std::unique_ptr<HeartBeat> heartBeat_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<sys::PortDirectory> ports_;
    std::unique_ptr<CommControl> link_;
    std::unique_ptr<DlgMain> mainDlg_;
    bool started_ = false;
};

}  // namespace qv2::ui
