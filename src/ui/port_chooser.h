// The port list of the main window: the serial devices present on this machine, then the
// built-in controller simulator; or a device path the operator types. Turns the choice into
// the port number that the link's connect carries (sys::PortDirectory).
//
// The simulator is started in this process the first time it is chosen and then kept for
// the life of the chooser (the window's), so that reconnecting finds the same controller.
// Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sys/port_directory.h"

namespace qv2::sim {
class SimulatorHost;
}

namespace qv2::ui {

using SerialPortLister = size_t (*)(sys::SerialPortInfo* out, size_t max);

class PortChooser {
public:
    static constexpr std::string_view kSimulatorEntry = "Built-in controller simulator";
    static constexpr size_t kMaxListedPorts = 64;

    PortChooser(sys::PortDirectory& ports, SerialPortLister lister);
    ~PortChooser();
    PortChooser(const PortChooser&) = delete;
    PortChooser& operator=(const PortChooser&) = delete;

    // Lists the devices present now, USB adapters first. The entries are "path",
    // "path (description)" or, for a by-id link, "path (description on /dev/ttyUSB0)"; the
    // simulator last.
    void refresh();
    const std::vector<std::string>& entries() const { return entries_; }
    // The entry to select at start: the USB adapter when exactly one is present. Otherwise
    // the simulator: a built-in port rarely has the controller and costs a connect time-out,
    // and of several adapters only the operator knows which one it is.
    int32_t defaultEntry() const { return defaultEntry_; }

    // The path that a port number of the directory stands for; empty for an unknown number.
    std::string pathOf(int32_t portNumber) const;

    // The port number for `choice`, the list's current text: an entry, or a typed device
    // path (sys::devicePathFor: a bare name such as ttyUSB0 means /dev/ttyUSB0). 0 when it cannot be used,
    // with `problem` saying why in words for the operator.
    int32_t portNumberFor(std::string_view choice, std::string& problem);

    // The simulator, once started; for tests and diagnostics.
    const sim::SimulatorHost* simulator() const { return simulator_.get(); }
    sim::SimulatorHost* simulator() { return simulator_.get(); }

private:
    int32_t simulatorPortNumber(std::string& problem);

    sys::PortDirectory& ports_;
    SerialPortLister lister_;
    std::vector<std::string> entries_;
    std::vector<std::string> devicePaths_;  // devicePaths_[i] belongs to entries_[i]
    int32_t defaultEntry_ = 0;
    std::unique_ptr<sim::SimulatorHost> simulator_;
};

}  // namespace qv2::ui
