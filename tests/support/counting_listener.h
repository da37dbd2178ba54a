// A listener that only counts what the link reports: it neither allocates nor blocks, for
// tests that measure allocations or put the link under load.
#pragma once

#include <atomic>

#include "model/interfaces.h"

namespace qv2::testing {

struct CountingListener : iNotificationListener {
    std::atomic<int> statuses{0}, connected{0}, questions{0}, positions{0};
    void showStatus(int32_t) override { ++statuses; }
    void onConnected(int32_t, const DeviceInfo&, const EncoderSettings&) override { ++connected; }
    void askMeridianFlip(int32_t) override { ++questions; }
    void onEncoderPositions(const EncoderPositions&) override { ++positions; }
};

}  // namespace qv2::testing
