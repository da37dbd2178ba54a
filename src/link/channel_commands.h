// ChannelCommands: the iQV2Control operations as channel messages.
//
// Each operation builds its message in a local buffer and hands it to postToChannel() in
// one piece; nothing else. CommControl posts into its channel; tests record the bytes.
//
//   code  operation                  message
//   2     connect                    86 02 port baud(4)
//   3     disconnect                 81 03
//   4     storeSettings              81 04
//   5     startMove                  83 05 direction speedIndex
//   6     stopMove                   82 06 direction
//   7     setTracking                82 07 on
//   8     setMotorReverse            83 08 flags companion
//   9     setPierSide                82 09 mode
//   10    writeEncoderFormat         89 0A f0..f7
//   11    readEncoders               82 0B mode
//   12    readEncodersSilent         82 0C option
//   13    sendValuePair              89 0D a(4) b(4)
//   14    writeEncoderCalibration    8A 0E flags ra(4) dec(4)
//   15    startPositioning           89 0F ra(4) dec(4)
//   16    answerMeridianFlip         83 10 choice(2)
//   17    setMonitor                 86 11 interval(4) withAxisPositions
//   18    readSettings               81 12
//   heartbeat                        A0 00
// Byte arguments keep their low 8 bits, the 16-bit one its low 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/interfaces.h"

namespace qv2 {

class ChannelCommands : public iQV2Control {
public:
    void onHeartBeat() override;
    void connect(int32_t portNumber, int32_t baudRate) override;
    void disconnect() override;
    void storeSettings() override;
    void startMove(int32_t direction, int32_t speedIndex) override;
    void stopMove(int32_t direction) override;
    void setTracking(int32_t on) override;
    void setPierSide(int32_t mode) override;
    void startPositioning(int32_t raArcsec, int32_t decArcsec) override;
    void answerMeridianFlip(int32_t choice) override;
    void setMotorReverse(int32_t flags, int32_t companion) override;
    void writeEncoderFormat(int32_t f0, int32_t f1, int32_t f2, int32_t f3, int32_t f4, int32_t f5, int32_t f6,
                            int32_t f7) override;
    void writeEncoderCalibration(int32_t reverseFlags, uint32_t raOffset, uint32_t decOffset) override;
    void readEncoders(int32_t mode) override;
    void readEncodersSilent(int32_t option) override;
    void sendValuePair(int32_t a, int32_t b) override;
    void setMonitor(int32_t intervalMs, int32_t withAxisPositions) override;
    void readSettings() override;

    // Writes one whole message; must not interleave it with another writer's.
    virtual void postToChannel(const uint8_t* bytes, size_t count) = 0;
};

}  // namespace qv2
