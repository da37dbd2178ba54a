// Serial devices from udev's view of the "tty" subsystem. A tty with a parent device is
// backed by hardware (consoles, virtual terminals and pseudo-terminals have none). The 8250
// driver registers its ttyS ports whether or not a UART answers there; those report port
// type 0 (PORT_UNKNOWN) and are left out. Nothing is opened when the type can be read:
// opening a port raises DTR, which resets some attached boards.
//
// A USB adapter is named by its /dev/serial/by-id/ link when udev made one (stable across
// re-plugging) and described by udev's vendor and model names. Without a running udev (a
// container) the database is empty; the adapter's own strings from the USB device are used.
#include <fcntl.h>
#include <libudev.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/port_directory.h"
#include "sys/port_order.h"

namespace qv2::sys {
namespace {

constexpr char kByIdFolder[] = "/dev/serial/by-id/";
// Devices of the serial core's own bus sit between a UART and its real driver.
constexpr char kSerialCoreBus[] = "serial-base";

bool exists(const char* path) {
    return ::access(path, F_OK) == 0;
}

bool isEmpty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

// Copies `text` into `out`, cut to fit; udev's encoded names have '_' for blanks.
void copyName(const char* text, char* out, size_t size, bool underscoresAreBlanks) {
    std::snprintf(out, size, "%s", text);
    if (!underscoresAreBlanks) return;
    for (char* c = out; *c != '\0'; ++c) {
        if (*c == '_') *c = ' ';
    }
}

bool isUnknownUart(udev_device* tty) {
    if (const char* type = udev_device_get_sysattr_value(tty, "type")) return std::atoi(type) == PORT_UNKNOWN;
    // Kernels without the attribute: ask the 8250 driver itself.
    const char* name = udev_device_get_sysname(tty);
    const char* node = udev_device_get_devnode(tty);
    if (name == nullptr || node == nullptr || std::strncmp(name, "ttyS", 4) != 0) return false;
    const int fd = ::open(node, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    serial_struct info{};
    const bool unknown = ::ioctl(fd, TIOCGSERIAL, &info) != 0 || info.type == PORT_UNKNOWN;
    ::close(fd);
    return unknown;
}

// udev's property when there is one, else the USB device's own attribute.
void usbName(udev_device* tty, udev_device* usbDevice, const char* fromDatabase, const char* encoded,
             const char* attribute, char* out, size_t size) {
    if (const char* text = udev_device_get_property_value(tty, fromDatabase); !isEmpty(text)) {
        copyName(text, out, size, false);
    } else if (const char* text = udev_device_get_property_value(tty, encoded); !isEmpty(text)) {
        copyName(text, out, size, true);
    } else if (const char* text = udev_device_get_sysattr_value(usbDevice, attribute); !isEmpty(text)) {
        copyName(text, out, size, false);
    }
}

// "vendor product", e.g. "FTDI FT232R USB UART"; the USB ids when nothing names it.
void describeUsbAdapter(udev_device* tty, udev_device* usbDevice, char* out, size_t size) {
    char vendor[64] = {};
    char model[64] = {};
    usbName(tty, usbDevice, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR", "manufacturer", vendor, sizeof vendor);
    usbName(tty, usbDevice, "ID_MODEL_FROM_DATABASE", "ID_MODEL", "product", model, sizeof model);
    if (vendor[0] != '\0' || model[0] != '\0') {
        std::snprintf(out, size, "%s%s%s", vendor, vendor[0] != '\0' && model[0] != '\0' ? " " : "", model);
        return;
    }
    const char* vendorId = udev_device_get_sysattr_value(usbDevice, "idVendor");
    const char* productId = udev_device_get_sysattr_value(usbDevice, "idProduct");
    std::snprintf(out, size, "USB serial %s:%s", vendorId != nullptr ? vendorId : "",
                  productId != nullptr ? productId : "");
}

// Any other port is described by the driver that serves it, the nearest one above the tty.
void describeByDriver(udev_device* tty, char* out, size_t size) {
    for (udev_device* device = udev_device_get_parent(tty); device != nullptr;
         device = udev_device_get_parent(device)) {
        const char* bus = udev_device_get_subsystem(device);
        if (bus != nullptr && std::strcmp(bus, kSerialCoreBus) == 0) continue;
        if (const char* driver = udev_device_get_driver(device); !isEmpty(driver)) {
            std::snprintf(out, size, "%s", driver);
            return;
        }
    }
}

// The /dev/serial/by-id/ link of the tty, when udev made one and it is there.
bool byIdLink(udev_device* tty, char* out, size_t size) {
    for (udev_list_entry* link = udev_device_get_devlinks_list_entry(tty); link != nullptr;
         link = udev_list_entry_get_next(link)) {
        const char* name = udev_list_entry_get_name(link);
        if (name == nullptr || std::strncmp(name, kByIdFolder, sizeof kByIdFolder - 1) != 0) continue;
        if (std::strlen(name) >= size || !exists(name)) continue;
        std::snprintf(out, size, "%s", name);
        return true;
    }
    return false;
}

// The port of one tty, or false when it is no serial device that can be opened here.
bool portOf(udev_device* tty, SerialPortInfo& port) {
    if (udev_device_get_parent(tty) == nullptr) return false;
    const char* node = udev_device_get_devnode(tty);
    // A device node missing from /dev (a container that sees the host's sysfs) is not a port
    // that can be opened here.
    if (isEmpty(node) || std::strlen(node) >= sizeof port.deviceNode || !exists(node)) return false;
    if (isUnknownUart(tty)) return false;

    udev_device* usbDevice = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    port.usb = usbDevice != nullptr;
    if (port.usb) {
        describeUsbAdapter(tty, usbDevice, port.description, sizeof port.description);
    } else {
        describeByDriver(tty, port.description, sizeof port.description);
    }
    if (byIdLink(tty, port.path, sizeof port.path)) {
        std::snprintf(port.deviceNode, sizeof port.deviceNode, "%s", node);
    } else {
        std::snprintf(port.path, sizeof port.path, "%s", node);
    }
    return true;
}

}  // namespace

size_t listSerialPorts(SerialPortInfo* out, size_t max) {
    if (out == nullptr || max == 0) return 0;
    udev* context = udev_new();
    if (context == nullptr) return 0;
    size_t found = 0;
    udev_enumerate* ttys = udev_enumerate_new(context);
    if (ttys != nullptr && udev_enumerate_add_match_subsystem(ttys, "tty") >= 0 &&
        udev_enumerate_scan_devices(ttys) >= 0) {
        for (udev_list_entry* entry = udev_enumerate_get_list_entry(ttys); entry != nullptr;
             entry = udev_list_entry_get_next(entry)) {
            udev_device* tty = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (tty == nullptr) continue;
            SerialPortInfo port;
            if (portOf(tty, port)) insertPortInOrder(port, out, found, max);
            udev_device_unref(tty);  // also releases its parents
        }
    }
    if (ttys != nullptr) udev_enumerate_unref(ttys);
    udev_unref(context);
    return found;
}

}  // namespace qv2::sys
