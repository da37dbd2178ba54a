// HeartBeat: the 250 ms ticker that drives all time on the link.
//
// Its thread waits 250 ms on the stop event, then calls the listener's onHeartBeat() while
// holding its lock. setListener()/clearListener() take the same lock, so once clearListener()
// returns no tick is running and none will reach the former listener. Lock order: the
// heartbeat lock is taken before the channel's lock (onHeartBeat posts into the channel).
#pragma once

#include <chrono>
#include <mutex>
#include <thread>

#include "model/interfaces.h"
#include "sys/event.h"

namespace qv2 {

class HeartBeat {
public:
    static constexpr std::chrono::milliseconds kTickInterval{250};

    HeartBeat() = default;
    ~HeartBeat();  // stops the thread if it still runs
    HeartBeat(const HeartBeat&) = delete;
    HeartBeat& operator=(const HeartBeat&) = delete;

    void setListener(iHeartBeatListener* listener);
    void clearListener();
    // Where to say that the ticker stopped because it can no longer wait (no descriptors
    // left): link time then stands still, and the operator must know. Set before start().
    void reportFailuresTo(iNotificationListener* listener) { failureListener_ = listener; }
    void start();
    void stop();

private:
    void run();

    std::mutex lock_;
    iHeartBeatListener* listener_ = nullptr;
    iNotificationListener* failureListener_ = nullptr;
    sys::Event stopEvent_{sys::Event::Reset::Manual};
    std::thread thread_;
};

}  // namespace qv2
