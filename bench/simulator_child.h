// The controller simulator in a child process, served in real time on a pseudo-terminal,
// so that the figures of the link (thread wake-ups above all) are not mixed with the
// simulator's own. Start it before the bench creates any thread: fork() copies only the
// calling thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace qv2::bench {

class SimulatorChild {
public:
    // Forks; the child serves until this object is destroyed (or the bench dies).
    SimulatorChild();
    ~SimulatorChild();
    SimulatorChild(const SimulatorChild&) = delete;
    SimulatorChild& operator=(const SimulatorChild&) = delete;

    bool running() const { return !devicePath_.empty(); }
    const std::string& devicePath() const { return devicePath_; }

private:
    pid_t pid_ = -1;
    int lifeline_ = -1;  // the parent's end: the child ends when it closes
    std::string devicePath_;
};

}  // namespace qv2::bench
