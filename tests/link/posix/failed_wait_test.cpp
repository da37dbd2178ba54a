// A link built while the process has no descriptors left: none of its events can be waited
// on. It must say so, and nothing that posts to it may block for ever, nor its shut-down.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "link/comm_control.h"
#include "link/heart_beat.h"
#include "model/app_model.h"
#include "model/status.h"
#include "support/fixed_utc_clock.h"
#include "support/recording_listener.h"
#include "support/wait.h"

namespace qv2::testing {
namespace {

using namespace std::chrono_literals;

// While it lives, every new descriptor fails with EMFILE: the soft limit is lowered and the
// descriptors below it are taken.
class DescriptorsExhausted {
public:
    static constexpr rlim_t kLimit = 256;

    DescriptorsExhausted() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, kLimit);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken_.push_back(fd);
    }
    ~DescriptorsExhausted() {
        for (const int fd : taken_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

TEST(FailedWait, LinkAndHeartbeatThatCannotWaitSaySoAndBlockNobody) {
    FixedUtcClock clock;
    AppModel model{clock};
    RecordingListener listener;
    sys::PortDirectory ports;
    std::unique_ptr<CommControl> link;
    std::unique_ptr<HeartBeat> heartBeat;
    {
        const DescriptorsExhausted exhausted;
        link = std::make_unique<CommControl>(listener, model, ports);
        heartBeat = std::make_unique<HeartBeat>();
    }
    heartBeat->reportFailuresTo(&listener);
    heartBeat->setListener(link.get());
    heartBeat->start();
    const int32_t communicationError = code(StatusCode::ErrorCommunication);
    EXPECT_TRUE(listener.waitFor([&](const RecordingListener& l) {
        return l.statuses() == std::vector<int32_t>{communicationError, communicationError};
    }));

    // Far more commands than the channel holds: none may wait for a reader that is gone.
    std::atomic<bool> posted{false};
    std::thread producer([&] {
        for (int i = 0; i < 2000; ++i) link->readEncoders(0);
        posted = true;
    });
    EXPECT_TRUE(eventually([&] { return posted.load(); }, 2s)) << "a producer blocked on the dead channel";

    const auto start = std::chrono::steady_clock::now();
    heartBeat->clearListener();
    heartBeat->stop();
    link.reset();  // also frees a producer that blocked before the fix
    producer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace qv2::testing
