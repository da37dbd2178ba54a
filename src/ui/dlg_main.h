// DlgMain: the logic of the main window (template 100).
//
// Turns every operator action into one call on the link's iQV2Control (only "Connect" goes
// through the AppModel) and shows what the link reports. The link reaches it only through
// the AppModel: from the link thread by postUserMessage(), which the view posts to the
// window thread, and there through the iMainDlgCallback operations that
// AppModel::handleUserMessage calls. The window never waits for the link.
// It keeps the log (LogPanel): every status it shows, and the protocol trace when switched on.
//
// Threads: postUserMessage() may be called on any thread; everything else on the window
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/app_model.h"
#include "model/interfaces.h"
#include "model/line_speed.h"
#include "sys/port_directory.h"
#include "ui/link_state.h"
#include "ui/log_panel.h"
#include "ui/monitor_panel.h"
#include "ui/port_chooser.h"
#include "ui/format_assistant_panel.h"
#include "ui/positioning_panel.h"
#include "ui/settings_backup.h"
#include "ui/view.h"

namespace qv2::ui {

class DlgMain : public iMainDlgCallback, public iWMUserSender {
public:
    static constexpr int32_t kSpeedMinimum = 0;
    static constexpr int32_t kSpeedMaximum = 31;
    static constexpr int32_t kSpeedAtStart = 10;
    static constexpr int32_t kFastBaudRate = qv2::kFastBaudRate;
    static constexpr int32_t kSlowBaudRate = qv2::kDefaultBaudRate;  // the command-line tool's default too
    static constexpr uint64_t kLargestOffset = 0xFFFFFFFF;

    DlgMain(iQV2Control& link, AppModel& model, sys::PortDirectory& ports,
            SerialPortLister lister = sys::listSerialPorts);
    virtual ~DlgMain() = default;
    DlgMain(const DlgMain&) = delete;
    DlgMain& operator=(const DlgMain&) = delete;

    // The window's controls exist: set them up for the start. Messages posted before this
    // are lost.
    void initialise(iMainView& view);
    // The window is going away; nothing is posted to it from now on.
    void detachView();

    // The port list is about to be shown: list the devices present now, keeping the
    // operator's current choice or typing.
    void refreshPortList();

    // A button or check box was pressed (or a command given by id). False for an id that
    // is not a command.
    bool onCommand(ControlId id);
    // A message posted through postUserMessage() arrives on the window thread.
    void onUserMessage(uint32_t kind, int32_t value);
    // The face's clock, once a second: the positioning panel's sidereal time and hour angle,
    // and the age of an awaited reading.
    void onClockTick();

    // The operator wants the window closed. False keeps it open: the question was cancelled,
    // or the mount is being stopped first and the window closes itself once the port is.
    bool onCloseRequested();
    // The direction pad's buttons going down and up; they move the mount only while held
    // when "Hold to move" is checked.
    void onPadPressed(ControlId id);
    void onPadReleased(ControlId id);

    // iMainDlgCallback, window thread.
    void showStatus(int32_t code) override;
    void onConnected(int32_t statusCode) override;
    void askMeridianFlip(int32_t question) override;
    void onEncoderPositions(const EncoderPositions& positions) override;
    void onPortClosed() override;
    void onPortOpenFailed(int32_t portNumber, int32_t reason, int32_t systemError) override;
    void onSettingsRead() override;
    void onMonitorSamples(const MonitorSample* samples, size_t count, uint32_t dropped) override;

    // iWMUserSender, any thread.
    void postUserMessage(uint32_t kind, int32_t value) override;

    const PortChooser& portChooser() const { return portChooser_; }
    PortChooser& portChooser() { return portChooser_; }
    LogPanel& logPanel() { return logPanel_; }
    const MonitorPanel& monitorPanel() const { return monitor_; }

private:
    void enableDeviceControls(bool enable);
    void fillPortList();
    void connect();
    void disconnect();
    void startMove(int32_t direction);
    bool holdToMove() const;
    // Asks whether to stop a moving mount before leaving it: true to go on (after sending the
    // stop when that was chosen), false to stay.
    enum class Leaving { Disconnect, CloseWindow };
    enum class LeaveAnswer { StopFirst, LeaveMoving, Stay };
    LeaveAnswer askBeforeLeaving(Leaving leaving);
    void showLinkState();
    void markCurrent(std::span<const ControlId> ids, bool current);
    void noteSent(std::string_view what);
    std::string timeText() const;
    void editEncoderFormat();
    void writeCalibration();
    void setMotorReverse();
    void setTracking(bool on);
    void showFineAdjust(int32_t channel);
    void showResolution(ControlId bitsId, ControlId countsId, uint32_t bits);

    iQV2Control& link_;
    AppModel& model_;
    PortChooser portChooser_;
    LogPanel logPanel_{*this};
    iMainView* view_ = nullptr;
    LinkStateTracker linkState_;
    bool mountMoving_ = false;  // a manual move or a positioning has not been seen to end
    bool closeWhenPortClosed_ = false;
    bool readingAwaited_ = false;
    int32_t secondsAwaitingReading_ = 0;
    // The link thread reads it to post; set once the controls exist, cleared before they go.
    std::atomic<iMainView*> postTarget_{nullptr};
    PositioningPanel positioning_;
    SettingsBackup settingsBackup_{link_, model_};
    MonitorPanel monitor_{link_, model_};
    FormatAssistantPanel formatAssistant_;
    void showFormat(const EncoderFormat& format);
    void showFormatSent(const EncoderFormat& format);
};

}  // namespace qv2::ui
