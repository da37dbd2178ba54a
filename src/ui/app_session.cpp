/*
 * Builds, wires and tears down the session's objects. The order used by shutDown keeps ticks and
 * trace hooks from reaching a destroyed link.
 */
#include "ui/app_session.h"

namespace qv2::ui {

AppSession::AppSession(SerialPortLister lister)
    : heartBeat_(std::make_unique<HeartBeat>()),
      model_(std::make_unique<AppModel>()),
      ports_(std::make_unique<sys::PortDirectory>()) {
    link_ = std::make_unique<CommControl>(*model_, *model_, *ports_);
    model_->link = link_.get();
    heartBeat_->setListener(link_.get());
    heartBeat_->reportFailuresTo(model_.get());
    mainDlg_ = std::make_unique<DlgMain>(*link_, *model_, *ports_, lister);
    // The recorder lives in DlgMain, which outlives the link.
    mainDlg_->logPanel().setTraceSource(
        [link = link_.get()](iProtocolTraceSink* sink) { link->setTraceSink(sink); });
    model_->mainDlgCallback = mainDlg_.get();
    model_->userSender.store(mainDlg_.get());
}

AppSession::~AppSession() {
    // shutDown runs first, so the link's threads have ended before the dialog and model they were
    // given are destroyed.
    shutDown();
    mainDlg_.reset();
    model_.reset();
    heartBeat_.reset();
}

void AppSession::start() {
    if (started_ || !link_) return;
    started_ = true;
    heartBeat_->start();
}

void AppSession::shutDown() {
    // link_ is null after a first shutDown, so a later call, such as the destructor's, returns
    // here.
    if (!link_) return;
    model_->mainDlgCallback = nullptr;
    heartBeat_->clearListener();
    heartBeat_->stop();
    mainDlg_->logPanel().setTraceSource(nullptr);
    link_.reset();
    model_->link = nullptr;
    mainDlg_->detachView();
}

}  // namespace qv2::ui
