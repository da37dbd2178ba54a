#include "link/heart_beat.h"

#include "model/status.h"

namespace qv2 {

HeartBeat::~HeartBeat() {
    stop();
}

void HeartBeat::setListener(iHeartBeatListener* listener) {
    std::lock_guard<std::mutex> hold(lock_);
    listener_ = listener;
}

void HeartBeat::clearListener() {
    setListener(nullptr);
}

void HeartBeat::start() {
    if (thread_.joinable()) return;
    stopEvent_.reset();
    thread_ = std::thread([this] { run(); });
}

void HeartBeat::stop() {
    stopEvent_.set();
    // std::thread offers no timed join; the tick thread ends at once on the stop event unless
    // a listener call is blocked, which the link's teardown order rules out.
    if (thread_.joinable()) thread_.join();
}

void HeartBeat::run() {
    for (;;) {
        // Each tick comes one interval after the previous one finished. A wait that fails
        // ends the ticker rather than posting ticks without pause.
        const sys::Event::WaitResult woken = stopEvent_.wait(kTickInterval);
        if (woken == sys::Event::WaitResult::Failed && failureListener_ != nullptr)
            failureListener_->showStatus(code(StatusCode::ErrorCommunication));
        if (woken != sys::Event::WaitResult::TimedOut) return;
        std::lock_guard<std::mutex> hold(lock_);
        if (listener_ != nullptr) listener_->onHeartBeat();
    }
}

}  // namespace qv2
