// The order of the port list: the adapter the controller hangs on comes first, and names
// with numbers read as people count.
#include "sys/port_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv2::sys {
namespace {

SerialPortInfo port(const char* path, bool usb) {
    SerialPortInfo info;
    std::strcpy(info.path, path);
    info.usb = usb;
    return info;
}

std::vector<std::string> paths(const SerialPortInfo* ports, size_t count) {
    std::vector<std::string> result;
    for (size_t i = 0; i < count; ++i) result.emplace_back(ports[i].path);
    return result;
}

// As the system lists them: built-in ports first by name, adapters in any order.
const SerialPortInfo kListed[] = {
    port("/dev/ttyS0", false),
    port("/dev/ttyS10", false),
    port("/dev/ttyUSB10", true),
    port("/dev/ttyS2", false),
    port("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0", true),
    port("/dev/ttyACM0", true),
    port("/dev/ttyUSB2", true),
};
const std::vector<std::string> kShown = {
    "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0",
    "/dev/ttyACM0",
    "/dev/ttyUSB2",
    "/dev/ttyUSB10",
    "/dev/ttyS0",
    "/dev/ttyS2",
    "/dev/ttyS10",
};

TEST(PortOrderTest, AdaptersComeFirstAndNumbersCountByValue) {
    SerialPortInfo inserted[16];
    size_t found = 0;
    for (const SerialPortInfo& p : kListed) insertPortInOrder(p, inserted, found, 16);
    EXPECT_EQ(paths(inserted, found), kShown);

    SerialPortInfo sorted[std::size(kListed)];
    std::copy(std::begin(kListed), std::end(kListed), sorted);
    sortPorts(sorted, std::size(sorted));
    EXPECT_EQ(paths(sorted, std::size(sorted)), kShown);
}

// A short list keeps the first ports of the whole order: an adapter seen last is not pushed
// out by the built-in ports seen before it.
TEST(PortOrderTest, ShortListKeepsTheAdaptersSeenLast) {
    SerialPortInfo kept[2];
    size_t found = 0;
    for (const SerialPortInfo& p : kListed) insertPortInOrder(p, kept, found, 2);
    EXPECT_EQ(paths(kept, found), (std::vector<std::string>{kShown[0], kShown[1]}));
}

TEST(PortOrderTest, NamesCompareByNumberValueAndWithoutCase) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"COM2", "COM10"},    {"com3", "COM4"},    {"ttyUSB9", "ttyUSB10"},
        {"ttyS007", "ttyS8"}, {"ttyS1", "ttyS1a"}, {"/dev/ttyACM0", "/dev/ttyS0"},
    };
    for (const auto& c : cases) {
        EXPECT_LT(comparePortNames(c.before, c.after), 0) << c.before << " / " << c.after;
        EXPECT_GT(comparePortNames(c.after, c.before), 0) << c.before << " / " << c.after;
    }
    EXPECT_EQ(comparePortNames("COM3", "com3"), 0);
}

}  // namespace
}  // namespace qv2::sys
