/*
 * Tests the relay in AppModel that carries notifications from the link side to the main window.
 * Each notification stores its data in the model and posts a (kind, value) message through
 * userSender. handleUserMessage, run on the window side, copies the stored records into windowCopy
 * and then calls mainDlgCallback. FakeWindow holds the posts until deliverAll, so a test can check
 * what was posted before any callback runs. The last test hands messages across real threads
 * through QueuedWindow and checks that no copied record mixes two notifications.
 */
#include "model/app_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fixed_utc_clock.h"

namespace qv2 {
namespace {

// One posted message as the fakes record it; the defaulted == lets tests compare whole vectors of
// posts.
struct Posted {
    uint32_t kind;
    int32_t value;
    bool operator==(const Posted&) const = default;
};

// The main window as the relay sees it, on one thread: posts are kept until the test hands
// them back with deliverAll(), and callbacks are recorded as text.
class FakeWindow : public iWMUserSender, public iMainDlgCallback {
  public:
    // Only records the post, so nothing reaches the model until deliverAll; this is how tests see
    // that no callback runs at notification time.
    void postUserMessage(uint32_t kind, int32_t value) override { posted.push_back({kind, value}); }

    // Each callback is recorded as its name plus its arguments, so a test can compare the whole
    // call history as strings.
    void showStatus(int32_t code) override { calls.push_back("showStatus " + std::to_string(code)); }
    void onConnected(int32_t statusCode) override {
        calls.push_back("onConnected " + std::to_string(statusCode));
    }
    void askMeridianFlip(int32_t question) override {
        calls.push_back("askMeridianFlip " + std::to_string(question));
    }
    void onEncoderPositions(const EncoderPositions& positions) override {
        // Only raCount is recorded, which is enough to tell which reading was delivered.
        calls.push_back("onEncoderPositions " + std::to_string(positions.raCount));
    }
    void onPortClosed() override { calls.push_back("onPortClosed"); }
    void onPortOpenFailed(int32_t portNumber, int32_t reason, int32_t systemError) override {
        calls.push_back("onPortOpenFailed " + std::to_string(portNumber) + " " + std::to_string(reason) +
                        " " + std::to_string(systemError));
    }

    // Handles the posted messages in order, as the window's message loop would.
    void deliverAll(AppModel& model) {
        // Swapping empties posted before any message is handled, so a message posted during
        // handling waits for the next deliverAll instead of changing the vector being walked.
        std::vector<Posted> pending;
        pending.swap(posted);
        for (const Posted& p : pending) model.handleUserMessage(p.kind, p.value);
    }

    std::vector<Posted> posted;
    std::vector<std::string> calls;
};

// Every field is derived from count: decCount = count + 1, raArcsec = 2 * count, decArcsec = 3 *
// count; reading(77) gives decArcsec 231. The threaded test checks these relations to catch a copy
// that mixes two readings.
EncoderPositions reading(uint64_t count) {
    EncoderPositions p;
    p.valid = 1;
    p.raCount = count;
    p.decCount = count + 1;
    p.raArcsec = static_cast<uint32_t>(count * 2);
    p.decArcsec = static_cast<uint32_t>(count * 3);
    return p;
}

// decMicrosteps is gearRatio + 1 (720 gives 721), so a test can tell that both fields came from
// the same record.
DeviceInfo deviceWithGearRatio(uint32_t gearRatio) {
    DeviceInfo info;
    info.raGearRatio = gearRatio;
    info.decMicrosteps = gearRatio + 1;
    return info;
}

// Sets every part of the settings away from its default; decOffset is offset + 1, so 9 gives
// raOffset 9 and decOffset 10.
EncoderSettings settingsWithOffset(uint32_t offset) {
    EncoderSettings settings;
    settings.format.raFlags = kGrayFormat;
    settings.format.decBitsPerRev = 17;
    settings.raCountsPerRev = uint64_t{1} << 25;
    settings.decCountsPerRev = uint64_t{1} << 17;
    settings.calibration.reverseFlags = 2;
    settings.calibration.raOffset = offset;
    settings.calibration.decOffset = offset + 1;
    return settings;
}

class AppModelTest : public testing::Test {
  protected:
    // The one fake window serves as both the message sender and the callback, so one object
    // records both the posts and the calls.
    AppModelTest() {
        model.userSender = &window;
        model.mainDlgCallback = &window;
    }

    FixedUtcClock clock;
    // The model is built with a reference to clock, and members are built in declaration order, so
    // clock must stay declared above model.
    AppModel model{clock};
    FakeWindow window;
};

TEST_F(AppModelTest, StartsWithTheDefaultEncoderSettings) {
    // The default format is compared as raw bytes against a fixed table rather than field by
    // field.
    const uint8_t expectedFormat[8] = {0x00, 0x00, 0x0C, 0x19, 0x00, 0x0C, 0x19, 0x00};
    uint8_t format[8];
    std::memcpy(format, &model.windowCopy.encoderSettings.format, sizeof format);
    EXPECT_EQ(std::memcmp(format, expectedFormat, sizeof format), 0);

    const EncoderCalibration& calibration = model.windowCopy.encoderSettings.calibration;
    EXPECT_EQ(calibration.reverseFlags, 0);
    EXPECT_EQ(calibration.raOffset, 0u);
    EXPECT_EQ(calibration.decOffset, 0u);
    // defaultEncoderSettings is checked by address: it must return the settings held in
    // windowCopy, not a copy of them.
    EXPECT_EQ(&model.defaultEncoderSettings(), &model.windowCopy.encoderSettings);
    EXPECT_NEAR(model.longitude, 19.5, 1e-12);
}

// Each notification posts its kind with its value unchanged, and handling that message calls
// the matching callback with the value unchanged.
TEST_F(AppModelTest, RelaysEachNotificationToItsCallback) {
    struct Case {
        const char* name;
        std::function<void(AppModel&)> notify;
        Posted expectedPost;
        std::string expectedCall;
    };
    // The expected kinds run from 10 to 15. Status and meridian-flip values pass through
    // unchanged, including a status code of 18. Positions and port-closed messages carry 0,
    // because their data travels in the stored records instead of in the value.
    const Case cases[] = {
        {"status", [](AppModel& m) { m.showStatus(13); }, {10, 13}, "showStatus 13"},
        {"status beyond the texts", [](AppModel& m) { m.showStatus(18); }, {10, 18}, "showStatus 18"},
        {"meridian flip", [](AppModel& m) { m.askMeridianFlip(2); }, {12, 2}, "askMeridianFlip 2"},
        {"connected",
         [](AppModel& m) { m.onConnected(3, deviceWithGearRatio(720), settingsWithOffset(9)); },
         {11, 3},
         "onConnected 3"},
        {"positions",
         [](AppModel& m) { m.onEncoderPositions(reading(77)); },
         {13, 0},
         "onEncoderPositions 77"},
        {"port closed", [](AppModel& m) { m.onPortClosed(); }, {14, 0}, "onPortClosed"},
        // Everything travels in the one value: the largest of each part comes back whole.
        {"port open failure",
         [](AppModel& m) { m.onPortOpenFailed(255, 8, 0x7FFF); },
         {15, packPortOpenFailure({255, 8, 0x7FFF})},
         "onPortOpenFailed 255 8 32767"},
        {"port open failure with an error number too large to carry",
         [](AppModel& m) { m.onPortOpenFailed(3, 7, 0x8000); },
         {15, packPortOpenFailure({3, 7, 0})},
         "onPortOpenFailed 3 7 0"},
    };
    // Both records are cleared for each case, so each case is checked on its own; the ASSERT stops
    // a case whose post is wrong before its handling is checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.posted.clear();
        window.calls.clear();
        c.notify(model);
        ASSERT_EQ(window.posted, std::vector<Posted>{c.expectedPost});
        EXPECT_TRUE(window.calls.empty()) << "the window is called only when it handles the message";
        window.deliverAll(model);
        EXPECT_EQ(window.calls, std::vector<std::string>{c.expectedCall});
    }
}

// Connected and Positions are doorbells: each copies its own records, when handled.
TEST_F(AppModelTest, EachMessageCopiesItsOwnRecordsWhenHandled) {
    // Notifications only store data and post; windowCopy stays untouched until a message is
    // handled.
    model.onConnected(3, deviceWithGearRatio(720), settingsWithOffset(9));
    model.onEncoderPositions(reading(77));
    EXPECT_EQ(model.windowCopy.deviceInfo.raGearRatio, 0u);
    EXPECT_EQ(model.windowCopy.positions.valid, 0);

    // A Positions message copies only the positions; device info and calibration stay zero until a
    // Connected message is handled.
    model.handleUserMessage(static_cast<uint32_t>(UserMessageKind::Positions), 0);
    EXPECT_EQ(model.windowCopy.positions.raCount, 77u);
    EXPECT_EQ(model.windowCopy.positions.decArcsec, 231u);
    EXPECT_EQ(model.windowCopy.deviceInfo.raGearRatio, 0u);
    EXPECT_EQ(model.windowCopy.encoderSettings.calibration.raOffset, 0u);

    // A Connected message overwrites what the window side edited meanwhile.
    model.windowCopy.encoderSettings.format.raFlags = kInvertData;
    // Connected copies the device info and the whole encoder settings, so the raFlags edit is
    // replaced by kGrayFormat and decOffset becomes 9 + 1 = 10.
    model.handleUserMessage(static_cast<uint32_t>(UserMessageKind::Connected), 3);
    EXPECT_EQ(model.windowCopy.deviceInfo.raGearRatio, 720u);
    EXPECT_EQ(model.windowCopy.deviceInfo.decMicrosteps, 721u);
    EXPECT_EQ(model.windowCopy.encoderSettings.format.raFlags, kGrayFormat);
    EXPECT_EQ(model.windowCopy.encoderSettings.format.decBitsPerRev, 17);
    EXPECT_EQ(model.windowCopy.encoderSettings.decCountsPerRev, uint64_t{1} << 17);
    EXPECT_EQ(model.windowCopy.encoderSettings.calibration.reverseFlags, 2);
    EXPECT_EQ(model.windowCopy.encoderSettings.calibration.decOffset, 10u);
}

// Only the latest reading is stored, and each message copies whatever is stored when it is
// handled. Both messages therefore deliver reading 2, and decCount is 2 + 1 = 3.
TEST_F(AppModelTest, TwoReadingsBeforeTheFirstMessageDeliverTheSecondTwice) {
    model.onEncoderPositions(reading(1));
    model.onEncoderPositions(reading(2));
    ASSERT_EQ(window.posted.size(), 2u);
    window.deliverAll(model);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"onEncoderPositions 2", "onEncoderPositions 2"}));
    EXPECT_EQ(model.windowCopy.positions.decCount, 3u);
}

// With no sender the data is still stored, but no message is posted and no callback runs.
TEST_F(AppModelTest, WithoutSenderStoresTheDataButPostsNothing) {
    model.userSender = nullptr;
    model.showStatus(13);
    model.askMeridianFlip(1);
    model.onConnected(3, deviceWithGearRatio(500), settingsWithOffset(4));
    model.onEncoderPositions(reading(5));
    EXPECT_TRUE(window.posted.empty());
    EXPECT_TRUE(window.calls.empty());

    // The next messages, from later notifications, deliver the latest stored data.
    model.userSender = &window;
    // The restored sender posts a message for this new reading only, so it delivers reading 6.
    model.onEncoderPositions(reading(6));
    window.deliverAll(model);
    EXPECT_EQ(window.calls, std::vector<std::string>{"onEncoderPositions 6"});
    // A Connected message handled with no fresh notification still copies the device data stored
    // while the sender was null (500 and offset 4).
    model.handleUserMessage(static_cast<uint32_t>(UserMessageKind::Connected), 3);
    EXPECT_EQ(model.windowCopy.deviceInfo.raGearRatio, 500u);
    EXPECT_EQ(model.windowCopy.encoderSettings.calibration.raOffset, 4u);
}

TEST_F(AppModelTest, IgnoresKindsOutsideTheRelay) {
    model.onConnected(3, deviceWithGearRatio(720), settingsWithOffset(9));
    model.onEncoderPositions(reading(77));
    // 9 and 16 sit just outside the relay's kinds 10 to 15; none of these kinds copies data or
    // calls the window.
    for (uint32_t kind : {0u, 9u, 16u, 0x400u, UINT32_MAX}) {
        model.handleUserMessage(kind, 13);
        EXPECT_TRUE(window.calls.empty()) << kind;
        EXPECT_EQ(model.windowCopy.positions.raCount, 0u) << kind;
        EXPECT_EQ(model.windowCopy.deviceInfo.raGearRatio, 0u) << kind;
        EXPECT_EQ(model.windowCopy.encoderSettings.calibration.raOffset, 0u) << kind;
    }
}

// Clearing the callback after the posts means handling still copies every stored record but calls
// nothing.
TEST_F(AppModelTest, MessagesAfterTheCallbackIsClearedCopyDataAndCallNothing) {
    model.onConnected(3, deviceWithGearRatio(720), settingsWithOffset(9));
    model.onEncoderPositions(reading(77));
    model.showStatus(4);
    model.askMeridianFlip(0);
    model.mainDlgCallback = nullptr;
    window.deliverAll(model);
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(model.windowCopy.deviceInfo.raGearRatio, 720u);
    EXPECT_EQ(model.windowCopy.encoderSettings.calibration.raOffset, 9u);
    EXPECT_EQ(model.windowCopy.positions.raCount, 77u);
}

// Records only connect calls; every other control does nothing.
class ConnectRecorder : public iQV2Control {
  public:
    void connect(int32_t portNumber, int32_t baudRate) override {
        connects.push_back({portNumber, baudRate});
    }
    void onHeartBeat() override {}
    void disconnect() override {}
    void storeSettings() override {}
    void startMove(int32_t, int32_t) override {}
    void stopMove(int32_t) override {}
    void setTracking(int32_t) override {}
    void setPierSide(int32_t) override {}
    void startPositioning(int32_t, int32_t) override {}
    void answerMeridianFlip(int32_t) override {}
    void setMotorReverse(int32_t, int32_t) override {}
    void writeEncoderFormat(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    }
    void writeEncoderCalibration(int32_t, uint32_t, uint32_t) override {}
    void readEncoders(int32_t) override {}
    void readEncodersSilent(int32_t) override {}
    void sendValuePair(int32_t, int32_t) override {}
    void setMonitor(int32_t, int32_t) override {}
    void readSettings() override {}

    std::vector<std::pair<int32_t, int32_t>> connects;
};

TEST_F(AppModelTest, ConnectIsForwardedUnchanged) {
    // model.link is still unset here, and the call must return without effect.
    model.connect(3, 115200);  // no link yet: nothing to do, nothing to crash

    ConnectRecorder link;
    model.link = &link;
    model.connect(3, 115200);
    model.connect(-1, 9600);
    EXPECT_EQ(link.connects, (std::vector<std::pair<int32_t, int32_t>>{{3, 115200}, {-1, 9600}}));
    // A connect goes straight to the link and posts nothing to the window.
    EXPECT_TRUE(window.posted.empty());
}

// The window side of the concurrency test: the link thread posts, this thread takes.
class QueuedWindow : public iWMUserSender, public iMainDlgCallback {
  public:
    // Bounds the wait so that a lost message fails the test instead of hanging it.
    static constexpr std::chrono::seconds kTakeTimeout{5};

    void postUserMessage(uint32_t kind, int32_t value) override {
        {
            // The queue is filled by the link thread and drained by the test thread, so every
            // access holds the mutex.
            std::lock_guard guard(mutex_);
            queue_.push_back({kind, value});
        }
        // Notifies after the lock is released, so the woken thread does not block straight away on
        // a mutex that is still held.
        posted_.notify_one();
    }

    bool take(Posted& message) {
        std::unique_lock lock(mutex_);
        // The predicate covers messages posted before the wait began and spurious wakeups; the
        // call returns false only when the timeout passes with the queue still empty.
        if (!posted_.wait_for(lock, kTakeTimeout, [this] { return !queue_.empty(); })) return false;
        message = queue_.front();
        queue_.pop_front();
        return true;
    }

    void showStatus(int32_t) override {}
    void onConnected(int32_t) override { ++connectedCalls; }
    void askMeridianFlip(int32_t) override {}
    // Runs on the test thread while the link thread keeps storing. The checks rely on the field
    // relations made by reading(), and on counts that only go up.
    void onEncoderPositions(const EncoderPositions& p) override {
        // A torn copy would mix two readings; the link's stores only move forward.
        EXPECT_EQ(p.decCount, p.raCount + 1);
        EXPECT_EQ(p.raArcsec, static_cast<uint32_t>(p.raCount * 2));
        EXPECT_GE(p.raCount, lastCount);
        lastCount = p.raCount;
    }

    int connectedCalls = 0;
    uint64_t lastCount = 0;

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Posted> queue_;
};

// The link thread posts 4096 readings plus a Connected every 64th one. This thread handles exactly
// 4096 + 64 = 4160 messages, checking after each that device info and settings came from the same
// i.
TEST(AppModelThreads, LinkThreadStoresWhileWindowThreadHandles) {
    constexpr uint32_t kReadings = 4096;
    constexpr uint32_t kConnectEvery = 64;
    FixedUtcClock clock;
    AppModel model(clock);
    QueuedWindow window;
    model.userSender = &window;
    model.mainDlgCallback = &window;

    std::thread link([&] {
        for (uint32_t i = 1; i <= kReadings; ++i) {
            model.onEncoderPositions(reading(i));
            if (i % kConnectEvery == 0) model.onConnected(3, deviceWithGearRatio(i), settingsWithOffset(i));
        }
    });

    constexpr uint32_t kMessages = kReadings + kReadings / kConnectEvery;
    uint32_t handled = 0;
    Posted message{};
    // The loop also stops when take times out; handled then falls short of kMessages, and the
    // check below fails.
    while (handled < kMessages && window.take(message)) {
        model.handleUserMessage(message.kind, message.value);
        ++handled;
        // Device data and settings of one connection arrive together.
        EXPECT_EQ(model.windowCopy.deviceInfo.raGearRatio,
                  model.windowCopy.encoderSettings.calibration.raOffset);
    }
    // The join comes before the checks and before the scope ends, because the thread captures
    // model and window by reference.
    link.join();

    EXPECT_EQ(handled, kMessages);
    // The last Connected is sent at i = 4096, so 64 calls are made and the final gear ratio is
    // 4096.
    EXPECT_EQ(window.connectedCalls, static_cast<int>(kReadings / kConnectEvery));
    EXPECT_EQ(window.lastCount, kReadings);
    EXPECT_EQ(model.windowCopy.deviceInfo.raGearRatio, kReadings);
}

}  // namespace
}  // namespace qv2
