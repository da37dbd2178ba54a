// A link for the format assistant's tests: it records every command as text and plays the
// monitor the way the controller and the link would, with the simulator's own encoder model
// (true format, configured format, calibration), so that wrong candidates garble the counts
// as they do on a real controller. Time advances only through advance().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/interfaces.h"
#include "model/records.h"
#include "sim/absolute_encoder.h"

namespace qv2::workbench::testing {

class SimulatedMonitorLink : public iQV2Control {
public:
    static constexpr uint32_t kMicrostepsPerRev = 1843200;
    static constexpr int32_t kSpeed = 462;  // microsteps/s for every speed index

    SimulatedMonitorLink();

    void onHeartBeat() override {}
    void connect(int32_t, int32_t) override { calls.push_back("connect"); }
    void disconnect() override { calls.push_back("disconnect"); }
    void storeSettings() override { calls.push_back("storeSettings"); }
    void startMove(int32_t direction, int32_t speedIndex) override;
    void stopMove(int32_t direction) override;
    void setTracking(int32_t on) override { calls.push_back("setTracking(" + std::to_string(on) + ")"); }
    void setPierSide(int32_t) override { calls.push_back("setPierSide"); }
    void startPositioning(int32_t, int32_t) override { calls.push_back("startPositioning"); }
    void answerMeridianFlip(int32_t) override { calls.push_back("answerMeridianFlip"); }
    void setMotorReverse(int32_t, int32_t) override { calls.push_back("setMotorReverse"); }
    void writeEncoderFormat(int32_t f0, int32_t f1, int32_t f2, int32_t f3, int32_t f4, int32_t f5,
                            int32_t f6, int32_t f7) override;
    void writeEncoderCalibration(int32_t, uint32_t, uint32_t) override {
        calls.push_back("writeEncoderCalibration");
    }
    void readEncoders(int32_t) override { calls.push_back("readEncoders"); }
    void readEncodersSilent(int32_t) override { calls.push_back("readEncodersSilent"); }
    void sendValuePair(int32_t, int32_t) override { calls.push_back("sendValuePair"); }
    void setMonitor(int32_t intervalMs, int32_t withAxisPositions) override;
    void readSettings() override { calls.push_back("readSettings"); }

    // Lets `micros` pass; while the monitor is on, returns a reading every `periodMicros`.
    std::vector<MonitorSample> advance(int64_t micros);

    // The controller's side.
    sim::EncoderAxisFormat truth[2] = {{0x02, 0, 24, 12}, {0, 1, 23, 0}};
    EncoderFormat configured;  // what the controller decodes with
    uint8_t encoderReverse = 0;
    uint8_t motorReverse = 0;
    double position[2] = {400000.0, -250000.0};  // microsteps
    int64_t periodMicros = 20'000;
    bool linkUp = true;  // false: commands are recorded but do nothing (the port is closed)

    std::vector<std::string> calls;
    static std::string formatCall(const EncoderFormat& f);

    DeviceInfo deviceInfo() const;

private:
    uint32_t countOf(int axis, const EncoderFormat& format) const;

    int64_t now_ = 1'000'000;
    int64_t nextSample_ = 0;
    bool monitorOn_ = false;
    uint32_t sequence_ = 0;
    uint32_t formatSerial_ = 0;
    bool formatJustChanged_ = false;
    EncoderFormat previous_;
    int32_t speed_[2] = {0, 0};  // as sent
};

}  // namespace qv2::workbench::testing
