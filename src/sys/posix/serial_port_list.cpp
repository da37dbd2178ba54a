// Serial devices from sysfs: every tty under /sys/class/tty with a "device" link is backed by
// hardware (consoles, virtual terminals and pseudo-terminals have none). The 8250 driver
// registers its ttyS ports whether or not a UART answers there; those report port type 0
// (PORT_UNKNOWN) and are left out. Nothing is opened when the type can be read from sysfs:
// opening a port raises DTR, which resets some attached boards.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/port_directory.h"
#include "sys/port_order.h"

namespace qv2::sys {
namespace {

constexpr char kTtyClass[] = "/sys/class/tty";
constexpr char kDevicesRoot[] = "/sys/devices";
// Devices of the serial core's own bus sit between a UART and its real driver.
constexpr char kSerialCoreBus[] = "serial-base";

bool exists(const char* path) {
    return ::access(path, F_OK) == 0;
}

// `directory`/`name` into `path`; false when it does not fit.
bool joinPath(char* path, size_t size, const char* directory, const char* name) {
    const int length = std::snprintf(path, size, "%s/%s", directory, name);
    return length > 0 && static_cast<size_t>(length) < size;
}

bool hasEntry(const char* directory, const char* name) {
    char path[PATH_MAX];
    return joinPath(path, sizeof path, directory, name) && exists(path);
}

// The first line of a small sysfs attribute, without its newline; false when it is missing.
bool readAttribute(const char* directory, const char* name, char* text, size_t size) {
    char path[PATH_MAX];
    if (!joinPath(path, sizeof path, directory, name)) return false;
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    const bool got = std::fgets(text, static_cast<int>(size), file) != nullptr;
    std::fclose(file);
    if (!got) return false;
    text[std::strcspn(text, "\n")] = '\0';
    return text[0] != '\0';
}

// The last component of what the symbolic link `directory`/`name` points to.
bool readLinkName(const char* directory, const char* name, char* out, size_t size) {
    char path[PATH_MAX];
    char target[PATH_MAX];
    if (!joinPath(path, sizeof path, directory, name)) return false;
    const ssize_t length = ::readlink(path, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    const char* last = slash != nullptr ? slash + 1 : target;
    // A name longer than `out` is cut: it is only compared with short bus and driver names.
    const size_t kept = std::min(std::strlen(last), size - 1);
    std::memcpy(out, last, kept);
    out[kept] = '\0';
    return true;
}

bool isUnknownUart(const char* ttyDirectory, const char* name) {
    char text[16];
    if (readAttribute(ttyDirectory, "type", text, sizeof text)) return std::atoi(text) == PORT_UNKNOWN;
    // Kernels without the attribute: ask the 8250 driver itself.
    if (std::strncmp(name, "ttyS", 4) != 0) return false;
    char path[PATH_MAX];
    if (!joinPath(path, sizeof path, "/dev", name)) return true;
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    serial_struct info{};
    const bool unknown = ::ioctl(fd, TIOCGSERIAL, &info) != 0 || info.type == PORT_UNKNOWN;
    ::close(fd);
    return unknown;
}

// A USB adapter's own strings, e.g. "FTDI FT232R USB UART", or its ids when it has none.
void describeUsbDevice(const char* directory, char* out, size_t size) {
    char manufacturer[64] = {};
    char product[64] = {};
    readAttribute(directory, "manufacturer", manufacturer, sizeof manufacturer);
    readAttribute(directory, "product", product, sizeof product);
    if (manufacturer[0] != '\0' || product[0] != '\0') {
        const char* gap = manufacturer[0] != '\0' && product[0] != '\0' ? " " : "";
        std::snprintf(out, size, "%s%s%s", manufacturer, gap, product);
        return;
    }
    char vendor[8] = {};
    char model[8] = {};
    readAttribute(directory, "idVendor", vendor, sizeof vendor);
    readAttribute(directory, "idProduct", model, sizeof model);
    std::snprintf(out, size, "USB serial %s:%s", vendor, model);
}

// Walks up from the tty's device towards /sys/devices: the USB device above a USB adapter's
// interface describes it; any other port is described by the driver that serves it.
void describePort(const char* ttyDirectory, char* out, size_t size) {
    char path[PATH_MAX];
    char directory[PATH_MAX];
    char driver[64] = {};
    out[0] = '\0';
    if (!joinPath(path, sizeof path, ttyDirectory, "device") || ::realpath(path, directory) == nullptr)
        return;
    const size_t rootLength = sizeof kDevicesRoot - 1;
    while (std::strncmp(directory, kDevicesRoot, rootLength) == 0 && std::strlen(directory) > rootLength) {
        if (hasEntry(directory, "idVendor")) {
            describeUsbDevice(directory, out, size);
            return;
        }
        char bus[64] = {};
        const bool serialCore =
            readLinkName(directory, "subsystem", bus, sizeof bus) && std::strcmp(bus, kSerialCoreBus) == 0;
        if (driver[0] == '\0' && !serialCore) readLinkName(directory, "driver", driver, sizeof driver);
        *std::strrchr(directory, '/') = '\0';
    }
    std::snprintf(out, size, "%s", driver);
}

}  // namespace

size_t listSerialPorts(SerialPortInfo* out, size_t max) {
    if (out == nullptr || max == 0) return 0;
    DIR* ttys = ::opendir(kTtyClass);
    if (ttys == nullptr) return 0;
    size_t found = 0;
    while (const dirent* entry = ::readdir(ttys)) {
        const char* name = entry->d_name;
        char ttyDirectory[PATH_MAX];
        if (name[0] == '.' || !joinPath(ttyDirectory, sizeof ttyDirectory, kTtyClass, name)) continue;
        if (!hasEntry(ttyDirectory, "device")) continue;
        SerialPortInfo port;
        // A device node missing from /dev (a container that sees the host's sysfs) is not
        // a port that can be opened here.
        if (!joinPath(port.path, sizeof port.path, "/dev", name) || !exists(port.path)) continue;
        if (isUnknownUart(ttyDirectory, name)) continue;
        describePort(ttyDirectory, port.description, sizeof port.description);
        insertPortInOrder(port, out, found, max);
    }
    ::closedir(ttys);
    return found;
}

}  // namespace qv2::sys
