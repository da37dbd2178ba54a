// qv4-simulator: a stand-in QV4 mount controller on a pseudo-terminal, for trying the tools
// without hardware and for testing them. Prints the device path on stdout, status on
// stderr, and serves until it is interrupted, hung up or terminated.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "sim/simulator_host.h"
#include "sys/event.h"
#include "sys/interrupt_watch.h"
#include "sys/virtual_serial_line.h"

#ifndef QV2_VERSION
// The text --version prints when the build defines no version.
#define QV2_VERSION "unknown"
#endif

namespace {

// Exit statuses as the usage text states them; --help and --version also end with 0.
constexpr int kExitOk = 0;
constexpr int kExitStartFailed = 1;
constexpr int kExitUsage = 2;

// Printed by --help; the ranges stated here are the ones parseOptions checks, so the two must
// change together.
constexpr const char* kUsage =
    "Usage: qv4-simulator [OPTION]...\n"
    "Serve a simulated QV4 mount controller on a pseudo-terminal until interrupted\n"
    "(Ctrl-C), hung up or terminated.\n"
    "The device path is printed on standard output; connect a serial client to it.\n"
    "\n"
    "  --link PATH        also make PATH a symbolic link to the device (removed at exit);\n"
    "                     a PATH that already exists is refused (exit status 1)\n"
    "  --settings FILE    keep the stored settings in FILE (read at start, written by store;\n"
    "                     a regular file of at most 64 KiB; a store that cannot be written\n"
    "                     gets no reply)\n"
    "  --wrong-identity   answer the identification request as another device would\n"
    "  --silent           never reply\n"
    "  --withhold CMD     never reply to command number CMD (0-255)\n"
    "  --slow MS          send every reply MS milliseconds after its request\n"
    "  --split            send replies one byte at a time\n"
    "  --garbage          send noise bytes before every reply\n"
    "  --vanish-after N   vanish (hang up the line) at the N-th request\n"
    "\n"
    "Line timing (off by default: bytes cross at once):\n"
    "  --line-timing      pace bytes at the baud rate the client sets on the line, 10 bits\n"
    "                     a byte: a request is taken in when its last byte has arrived, and\n"
    "                     the reply leaves no faster than the rate allows\n"
    "  --baud N           pace at N baud whatever the client sets (implies --line-timing)\n"
    "  --reply-delay MS   the controller's time from a request's last byte to its reply's\n"
    "                     first, in milliseconds (default 2; implies --line-timing; --slow\n"
    "                     adds to it)\n"
    "\n"
    "Encoder faults (AXIS is ra or dec; each option may be given for both axes):\n"
    "  --noisy-bit AXIS:BIT:P\n"
    "                     flip bit BIT of the encoder word (0 is the last bit sent) with\n"
    "                     probability P (0 to 1) on each reading\n"
    "  --seed N           seed of the noisy bits, for a reproducible run (default 1)\n"
    "  --reversed-encoder AXIS\n"
    "                     the encoder counts the other way to the axis (wired wrongly)\n"
    "  --slipping-encoder AXIS:FRACTION[:SPEED]\n"
    "                     the encoder's coupling loses FRACTION (0 to 1) of the axis motion\n"
    "                     while the axis moves faster than SPEED microsteps/s (default 0);\n"
    "                     the motor position counters do not see it\n"
    "\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Exit status: 0 after a clean stop, 1 if the simulator could not start, 2 on a usage error.\n";

// Each option overwrites only its own fields, so everything else keeps its default and a repeated
// option keeps its last value; an empty linkPath means no link.
struct Options {
    std::string linkPath;
    qv2::sim::SimulatorConfig config;
    qv2::sim::SimulatorFaults faults;
};

// Succeeds only when from_chars consumes the whole text and the value lies in [low, high]. A
// leading '+', spaces or trailing characters fail: "12ms" stops at 'm' and is refused.
bool parseNumber(std::string_view text, long long low, long long high, long long& value) {
    const auto [rest, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && problem == std::errc{} && rest == text.data() + text.size() && value >= low &&
           value <= high;
}

// The same rules for decimals; NaN fails both range comparisons and infinity exceeds any finite
// bound, so "nan" and "inf" are refused.
bool parseDecimal(std::string_view text, double low, double high, double& value) {
    const auto [rest, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && problem == std::errc{} && rest == text.data() + text.size() && value >= low &&
           value <= high;
}

// Only lowercase ra and dec are accepted; the index selects the per-axis fault entry.
bool parseAxis(std::string_view text, int& axis) {
    if (text == "ra") {
        axis = qv2::sim::axisIndex(qv2::sim::Axis::Ra);
    } else if (text == "dec") {
        axis = qv2::sim::axisIndex(qv2::sim::Axis::Dec);
    } else {
        return false;
    }
    return true;
}

// Cuts "a:b:c" into at most `max` fields; false when there are more.
bool splitFields(std::string_view text, std::string_view* fields, size_t max, size_t& count) {
    // The last field returns before the count check, so exactly `max` fields succeed. "ra:0.5"
    // with max 3 gives count 2; "a:b:c:d" stores three fields and fails before the fourth; an
    // empty text gives one empty field.
    count = 0;
    for (;;) {
        if (count == max) return false;
        const size_t colon = text.find(':');
        fields[count++] = text.substr(0, colon);
        if (colon == std::string_view::npos) return true;
        text.remove_prefix(colon + 1);
    }
}

// Returns the usage status, so a caller can return the call directly.
int usageError(const std::string& message) {
    std::cerr << "qv4-simulator: " << message << "\nTry 'qv4-simulator --help' for more information.\n";
    return kExitUsage;
}

// Returns -1 when the program should go on, else the exit status.
int parseOptions(int argc, char** argv, Options& options) {
    // Options are handled left to right, and the first error or --help/--version ends the parsing,
    // leaving later arguments unchecked.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument as the operand and moves i past it, so the loop does not read it
        // as an option; false when the option is the last argument.
        const auto value = [&](std::string_view& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string_view operand;
        long long number = 0;
        if (arg == "--help") {
            std::cout << kUsage;
            return kExitOk;
        } else if (arg == "--version") {
            std::cout << "qv4-simulator " << QV2_VERSION << "\n";
            return kExitOk;
        } else if (arg == "--link") {
            // An empty operand is refused, so an empty linkPath or settingsFile keeps meaning
            // "none".
            if (!value(operand) || operand.empty()) return usageError("--link needs a path");
            options.linkPath = operand;
        } else if (arg == "--settings") {
            if (!value(operand) || operand.empty()) return usageError("--settings needs a file");
            options.config.settingsFile = operand;
        } else if (arg == "--wrong-identity") {
            options.faults.wrongIdentity = qv2::sim::IdentityFault::WrongCommandByte;
        } else if (arg == "--silent") {
            options.faults.silent = true;
        } else if (arg == "--withhold") {
            // Example: "--withhold 31" withholds every reply to command 31, while "256" or "x" is
            // a usage error.
            if (!value(operand) || !parseNumber(operand, 0, 255, number)) {
                return usageError("--withhold needs a command number from 0 to 255");
            }
            options.faults.withholdReplyTo = static_cast<int>(number);
        } else if (arg == "--slow") {
            if (!value(operand) || !parseNumber(operand, 0, 3'600'000, number)) {
                return usageError("--slow needs milliseconds from 0 to 3600000");
            }
            // This fault delay adds to the line timing's replyDelay instead of replacing it.
            options.faults.replyDelay = std::chrono::milliseconds(number);
        } else if (arg == "--split") {
            options.faults.splitIntoSingleBytes = true;
        } else if (arg == "--garbage") {
            options.faults.garbageBeforeFrames = true;
        } else if (arg == "--vanish-after") {
            // The bound starts at 1, so the "never" value -1 cannot be set from the command line.
            if (!value(operand) || !parseNumber(operand, 1, 1'000'000'000, number)) {
                return usageError("--vanish-after needs a request count from 1");
            }
            options.faults.vanishAfterRequests = static_cast<int>(number);
        } else if (arg == "--line-timing") {
            options.config.lineTiming.paced = true;
        } else if (arg == "--baud") {
            // A baud of 0 would mean the client's rate; the option cannot ask for it, since
            // leaving --baud out does that.
            if (!value(operand) || !parseNumber(operand, 1, qv2::sim::LineTiming::kMaxBaud, number)) {
                return usageError("--baud needs a baud rate from 1 to 4000000");
            }
            options.config.lineTiming.paced = true;
            options.config.lineTiming.baud = static_cast<uint32_t>(number);
        } else if (arg == "--reply-delay") {
            if (!value(operand) || !parseNumber(operand, 0, 3'600'000, number)) {
                return usageError("--reply-delay needs milliseconds from 0 to 3600000");
            }
            options.config.lineTiming.paced = true;
            options.config.lineTiming.replyDelay = std::chrono::milliseconds(number);
        } else if (arg == "--seed") {
            // Any non-negative long long fits uint64_t unchanged.
            if (!value(operand) || !parseNumber(operand, 0, std::numeric_limits<long long>::max(), number)) {
                return usageError("--seed needs a number from 0");
            }
            options.faults.noiseSeed = static_cast<uint64_t>(number);
        } else if (arg == "--noisy-bit") {
            std::string_view fields[3];
            size_t count = 0;
            int axis = 0;
            double probability = 0.0;
            // count != 3 is needed because splitFields also succeeds on fewer fields. Example:
            // "dec:5:0.25" flips bit 5 of the Dec encoder word on a quarter of its readings.
            if (!value(operand) || !splitFields(operand, fields, 3, count) || count != 3 ||
                !parseAxis(fields[0], axis) || !parseNumber(fields[1], 0, 94, number) ||
                !parseDecimal(fields[2], 0.0, 1.0, probability)) {
                return usageError("--noisy-bit needs AXIS:BIT:P, AXIS ra or dec, BIT 0 to 94, P 0 to 1");
            }
            options.faults.encoder[axis].noisyBit = static_cast<int>(number);
            options.faults.encoder[axis].noisyBitProbability = probability;
        } else if (arg == "--reversed-encoder") {
            int axis = 0;
            if (!value(operand) || !parseAxis(operand, axis)) {
                return usageError("--reversed-encoder needs an axis, ra or dec");
            }
            options.faults.encoder[axis].reversed = true;
        } else if (arg == "--slipping-encoder") {
            std::string_view fields[3];
            size_t count = 0;
            int axis = 0;
            double fraction = 0.0;
            double speed = 0.0;
            // SPEED is optional: with two fields, speed stays 0, so any motion at all slips.
            // "ra:0.1:1000" loses a tenth of the RA motion while the axis moves faster than 1000
            // microsteps/s.
            if (!value(operand) || !splitFields(operand, fields, 3, count) || count < 2 ||
                !parseAxis(fields[0], axis) || !parseDecimal(fields[1], 0.0, 1.0, fraction) ||
                (count == 3 && !parseDecimal(fields[2], 0.0, 1e9, speed))) {
                return usageError(
                    "--slipping-encoder needs AXIS:FRACTION[:SPEED], AXIS ra or dec, FRACTION 0 to 1, "
                    "SPEED 0 to 1000000000");
            }
            // Both fields are written even without SPEED, so a later option for the same axis
            // replaces the earlier threshold too.
            options.faults.encoder[axis].slipFraction = fraction;
            options.faults.encoder[axis].slipAboveSpeed = speed;
        } else {
            // Positional arguments also land here, since the program takes none.
            return usageError("unknown option '" + std::string(arg) + "'");
        }
    }
    // Every exit status is non-negative, so -1 cannot be mistaken for one.
    return -1;
}

// Makes `link` a symbolic link to `target`. A path that already exists is never taken over:
// it may be another simulator's link, a client's port or a file of the operator's. The
// creation itself refuses an existing path, so two simulators starting at once cannot both
// win.
bool makeLink(const std::string& link, const std::string& target) {
    // The error_code overloads report failures as values instead of throwing them.
    std::error_code failure;
    std::filesystem::create_symlink(target, link, failure);
    if (!failure) return true;
    // Only an existing path gets a diagnosis; any other failure reports the system message.
    if (failure == std::errc::file_exists) {
        std::cerr << "qv4-simulator: " << link << " already exists; not taking it over";
        std::error_code ignored;
        // symlink_status does not follow the link, so a link whose target is gone is still
        // recognised.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(link, ignored))) {
            const std::filesystem::path points = std::filesystem::read_symlink(link, ignored);
            // Whether the target still exists separates a leftover link from a link to a live
            // device.
            if (!std::filesystem::exists(points, ignored)) {
                std::cerr << " (it points at " << points.string()
                          << ", which is gone: remove it if a simulator that ended left it)";
            } else {
                std::cerr << " (another simulator may be serving it: choose another path)";
            }
        }
        // Ends the line begun above, after the optional hint.
        std::cerr << "\n";
        return false;
    }
    std::cerr << "qv4-simulator: cannot make link " << link << ": " << failure.message() << "\n";
    return false;
}

// Removes `link` if it still points at `target`: another simulator may have taken it over.
void removeLink(const std::string& link, const std::string& target) {
    // Failures are not reported: this runs at shutdown, and the link simply stays where it is.
    std::error_code failure;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(link, failure)) &&
        std::filesystem::read_symlink(link, failure) == target) {
        std::filesystem::remove(link, failure);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Help, version and usage errors exit before anything has been created.
    if (const int exitStatus = parseOptions(argc, argv, options); exitStatus >= 0) return exitStatus;
    // Checked before the event and the host exist, so there is nothing to undo.
    if (!qv2::sys::VirtualSerialLine::kOpenToOtherPrograms) {
        // Windows: the line would be in-process only, and no other program could open it.
        std::cerr << "qv4-simulator: this system has no pseudo-terminals, so this program cannot serve a "
                     "controller to other programs here.\n"
                     "Use the simulator built into the tools: 'qv2-encoder-cli --port sim COMMAND', or "
                     "\"Built-in controller simulator\" in the port list of qv2-encoder.\n";
        return kExitStartFailed;
    }

    // The main thread blocks on this event until the watch sets it.
    qv2::sys::Event stop(qv2::sys::Event::Reset::Manual);
    if (!stop.valid()) {
        std::cerr << "qv4-simulator: cannot create the stop event\n";
        return kExitStartFailed;
    }
    // A hang-up or a closed output stops it as cleanly as Ctrl-C: the --link goes with it.
    qv2::sys::InterruptWatch watch(stop);

    std::mutex errorLock;  // status lines come from the host thread
    // In real-time mode, reply delays and line pacing run on the wall clock.
    qv2::sim::SimulatorHost host(options.config, qv2::sim::TimeMode::RealTime);
    // The sink runs on the host thread; the lock keeps its lines from interleaving with main's
    // status block, and endl flushes each line.
    host.setStatusSink([&errorLock](const std::string& text) {
        std::lock_guard guard(errorLock);
        std::cerr << "qv4-simulator: " << text << std::endl;
    });
    // The faults are set before start, so the very first request already sees them.
    host.setFaults(options.faults);
    // No link exists yet, so a failed start needs no cleanup.
    if (!host.start()) {
        std::cerr << "qv4-simulator: " << host.lastError() << "\n";
        return kExitStartFailed;
    }
    // The device path is known only after start, which is why the link is made afterwards.
    const std::string device = host.devicePath();
    // A failed link stops the host that was already started before the program exits.
    if (!options.linkPath.empty() && !makeLink(options.linkPath, device)) {
        host.stop();
        return kExitStartFailed;
    }

    // Printed only after the link exists, so a client reading stdout can use either path at once;
    // endl flushes it to a pipe.
    std::cout << device << std::endl;
    {
        std::lock_guard guard(errorLock);
        std::cerr << "qv4-simulator: serving a QV4 controller on " << device;
        if (!options.linkPath.empty()) std::cerr << " (also " << options.linkPath << ")";
        if (!options.config.settingsFile.empty())
            std::cerr << ", settings in " << options.config.settingsFile;
        const qv2::sim::LineTiming& timing = options.config.lineTiming;
        if (timing.paced) {
            std::cerr << ", paced at ";
            if (timing.baud != 0) {
                std::cerr << timing.baud << " baud";
            } else {
                std::cerr << "the client's baud rate";
            }
            // replyDelay is in microseconds, so the default 2000 prints as "2 ms".
            std::cerr << " with replies after " << timing.replyDelay.count() / 1000.0 << " ms";
        }
        std::cerr << "; stop with Ctrl+C" << std::endl;
    }

    stop.wait(qv2::sys::kWaitForever);

    // The host stops before the link is checked and removed.
    host.stop();
    if (!options.linkPath.empty()) removeLink(options.linkPath, device);
    std::cerr << "qv4-simulator: stopped" << std::endl;
    watch.finished();
    return kExitOk;
}
