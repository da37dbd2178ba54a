/*
 * Orders serial ports for listing: USB adapters first, then names compared case-insensitively with
 * runs of digits compared as numbers, used both to insert into a bounded list and to sort in
 * place.
 */
#include "sys/port_order.h"

#include <cstring>

namespace qv2::sys {

int comparePortNames(const char* a, const char* b) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto upper = [](char c) {
        return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    };
    while (*a != '\0' && *b != '\0') {
        // Digit runs compare by value: leading zeros are skipped, a longer run is larger, runs of
        // equal length compare digit by digit, so ttyUSB2 sorts before ttyUSB10 and COM02 equals
        // COM2.
        if (isDigit(*a) && isDigit(*b)) {
            while (*a == '0') ++a;
            while (*b == '0') ++b;
            size_t digitsA = 0;
            size_t digitsB = 0;
            while (isDigit(a[digitsA])) ++digitsA;
            while (isDigit(b[digitsB])) ++digitsB;
            if (digitsA != digitsB) return digitsA < digitsB ? -1 : 1;
            const int order = std::strncmp(a, b, digitsA);
            if (order != 0) return order;
            a += digitsA;
            b += digitsB;
            continue;
        }
        if (upper(*a) != upper(*b)) return upper(*a) < upper(*b) ? -1 : 1;
        ++a;
        ++b;
    }
    // When one name is a prefix of the other, the shorter sorts first.
    return *a != '\0' ? 1 : (*b != '\0' ? -1 : 0);
}

int comparePorts(const SerialPortInfo& a, const SerialPortInfo& b) {
    if (a.usb != b.usb) return a.usb ? -1 : 1;
    return comparePortNames(a.path, b.path);
}

void insertPortInOrder(const SerialPortInfo& port, SerialPortInfo* out, size_t& found, size_t max) {
    size_t position = 0;
    while (position < found && comparePorts(out[position], port) < 0) ++position;
    // With the list full and the port sorting after every entry, it is dropped; otherwise the last
    // entry falls off the end to make room.
    if (position == max) return;
    const size_t last = found < max ? found : max - 1;
    for (size_t i = last; i > position; --i) out[i] = out[i - 1];
    out[position] = port;
    if (found < max) ++found;
}

void sortPorts(SerialPortInfo* ports, size_t count) {
    // A handful of entries: insertion keeps equal ones in their order and allocates nothing.
    for (size_t i = 1; i < count; ++i) {
        const SerialPortInfo port = ports[i];
        size_t position = i;
        while (position > 0 && comparePorts(ports[position - 1], port) > 0) {
            ports[position] = ports[position - 1];
            --position;
        }
        ports[position] = port;
    }
}

}  // namespace qv2::sys
