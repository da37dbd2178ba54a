// The shared fake listener: link tests rely on its waits ending as soon as the report arrives.
#include "support/recording_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qv2 {
namespace {

using namespace std::chrono_literals;

// Reports come from another thread while this thread blocks in the waits, each of which returns
// true once its condition is met.
TEST(RecordingListener, WaitsForReportsFromAnotherThread) {
    RecordingListener listener;
    std::thread link([&] {
        listener.showStatus(1);
        listener.showStatus(2);
        EncoderSettings settings;
        settings.calibration.raOffset = 7;
        listener.onConnected(3, DeviceInfo{}, settings);
        listener.showStatus(13);
    });
    EXPECT_TRUE(listener.waitForStatus(13));
    // waitFor takes any predicate over the listener, rechecked as reports arrive.
    EXPECT_TRUE(listener.waitFor([](const RecordingListener& l) { return l.connectedCount() == 1; }));
    link.join();

    using Call = RecordingListener::Call;
    EXPECT_EQ(listener.calls(), (std::vector<Call>{{UserMessageKind::Status, 1},
                                                   {UserMessageKind::Status, 2},
                                                   {UserMessageKind::Connected, 3},
                                                   {UserMessageKind::Status, 13}}));
    EXPECT_EQ(listener.statuses(), (std::vector<int32_t>{1, 2, 13}));
    EXPECT_EQ(listener.lastConnectedStatus(), 3);
    EXPECT_EQ(listener.lastSettings().calibration.raOffset, 7u);

    // The code 3 from onConnected is recorded as a Connected call, not as a status, so this wait
    // times out after 10 ms and returns false.
    EXPECT_FALSE(listener.waitForStatus(3, 10ms)) << "the code of onConnected is not a showStatus";
    // clear empties both the call list and the Connected count.
    listener.clear();
    EXPECT_TRUE(listener.calls().empty());
    EXPECT_EQ(listener.connectedCount(), 0);
}

}  // namespace
}  // namespace qv2
