/*
 * Builds the port list from the injected lister and maps the operator's choice to a
 * sys::PortDirectory port number. refresh fills entries_ with display texts and devicePaths_ with
 * the matching paths, then appends the simulator entry, which has no path. portNumberFor looks the
 * trimmed choice up there, falls back to treating it as a typed path, and registers the result.
 * The simulator host is created only when its entry is first chosen.
 */
#include "ui/port_chooser.h"

#include "sim/simulator_host.h"
#include "sys/device_path.h"
#include "ui/input_text.h"

namespace qv2::ui {

PortChooser::PortChooser(sys::PortDirectory& ports, SerialPortLister lister)
    : ports_(ports), lister_(lister) {
    // The list is filled at construction, so entries() and defaultEntry() are usable at once.
    refresh();
}

PortChooser::~PortChooser() = default;

void PortChooser::refresh() {
    std::vector<sys::SerialPortInfo> found(kMaxListedPorts);
    // Without a lister only the simulator is listed. A count larger than the buffer is capped by
    // the loop condition.
    const size_t count = lister_ != nullptr ? lister_(found.data(), found.size()) : 0;
    entries_.clear();
    devicePaths_.clear();
    size_t usbAdapters = 0;
    int32_t usbEntry = 0;
    for (size_t i = 0; i < count && i < found.size(); ++i) {
        const sys::SerialPortInfo& port = found[i];
        std::string details = port.description;
        if (port.deviceNode[0] != '\0')
            details += (details.empty() ? "" : " on ") + std::string(port.deviceNode);
        std::string entry = port.path;
        if (!details.empty()) entry += " (" + details + ")";
        // usbEntry keeps the index of the first USB adapter only, while the post-increment counts
        // every adapter.
        if (port.usb && usbAdapters++ == 0) usbEntry = static_cast<int32_t>(entries_.size());
        entries_.push_back(std::move(entry));
        devicePaths_.emplace_back(port.path);
    }
    entries_.emplace_back(kSimulatorEntry);
    // Exactly one USB adapter makes its entry the default; none or several select the simulator,
    // which is always last.
    defaultEntry_ = usbAdapters == 1 ? usbEntry : static_cast<int32_t>(entries_.size() - 1);
}

std::string PortChooser::pathOf(int32_t portNumber) const {
    sys::PortEntry entry;
    return ports_.resolve(portNumber, entry) ? std::string(entry.path) : std::string();
}

int32_t PortChooser::portNumberFor(std::string_view choice, std::string& problem) {
    const std::string_view text = trimmed(choice);
    if (text.empty()) {
        problem = sys::noPortChosenHint();
        return 0;
    }
    if (text == kSimulatorEntry) return simulatorPortNumber(problem);

    std::string path;
    for (size_t i = 0; i < devicePaths_.size(); ++i) {
        // Entries are compared by their whole display text. Without a break, the last matching
        // entry wins, and no match leaves path empty.
        if (text == entries_[i]) path = devicePaths_[i];
    }
    // Text that matches no entry is taken as a typed device path.
    if (path.empty()) path = sys::devicePathFor(text);
    const int32_t number = ports_.registerPort(path.c_str(), sys::PortKind::Device);
    if (number == 0) {
        problem = "The port \"" + path + "\" cannot be used: ";
        // registerPort gives 0 on failure. A path of kMaxPath characters or more is named as the
        // reason; otherwise the directory is taken to be full.
        problem += path.size() >= sys::PortEntry::kMaxPath ? "the path is too long."
                                                           : "too many different ports have been used.";
    }
    return number;
}

int32_t PortChooser::simulatorPortNumber(std::string& problem) {
    if (!simulator_) {
        auto host = std::make_unique<sim::SimulatorHost>(sim::builtInSimulatorConfig(), sim::TimeMode::RealTime);
        // A host that fails to start is discarded, so choosing the simulator again tries anew.
        if (!host->start()) {
            problem = "The built-in controller simulator could not start: " + host->lastError();
            return 0;
        }
        simulator_ = std::move(host);
    }
    const int32_t number = ports_.registerPort(simulator_->devicePath().c_str(), sys::PortKind::Simulator);
    if (number == 0)
        problem =
            "The built-in controller simulator cannot be used: too many different ports have been used.";
    return number;
}

}  // namespace qv2::ui
