// The COM ports present are the values under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, which every
// serial driver fills in while its device is there. Their names for people come from the
// device manager's entries (SetupAPI): the device whose "PortName" is the port gives its
// friendly name, "USB-SERIAL CH340 (COM3)", of which the part before the port is kept. Nothing
// is opened: opening a port raises DTR, which resets some attached boards. A port whose device
// was enumerated by the USB bus (or by FTDI's own driver, which enumerates its adapters
// itself) is a USB adapter.
#include <windows.h>
// setupapi.h needs the types of windows.h.
#include <setupapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sys/port_directory.h"
#include "sys/port_order.h"
#include "sys/win32/wide_text.h"

namespace qv2::sys {
namespace {

size_t listComPorts(SerialPortInfo* out, size_t max) {
    HKEY map = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &map) !=
        ERROR_SUCCESS)
        return 0;
    size_t found = 0;
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD valueNameLength = 256;
        wchar_t data[64] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);  // room for a terminator the value may lack
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(map, index, valueName, &valueNameLength, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        const std::string name = toUtf8(std::wstring_view(data, ::wcsnlen(data, dataSize / sizeof(wchar_t))));
        if (name.empty() || name.size() >= PortEntry::kMaxPath) continue;
        SerialPortInfo port;
        std::memcpy(port.path, name.c_str(), name.size() + 1);
        insertPortInOrder(port, out, found, max);
    }
    ::RegCloseKey(map);
    return found;
}

// "USB-SERIAL CH340 (COM3)" of port COM3 becomes "USB-SERIAL CH340".
std::wstring withoutPortSuffix(std::wstring text, const std::wstring& port) {
    const std::wstring suffix = L" (" + port + L")";
    if (text.size() > suffix.size() &&
        _wcsicmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0)
        text.resize(text.size() - suffix.size());
    return text;
}

std::wstring deviceText(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t text[256] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, reinterpret_cast<BYTE*>(text),
                                             sizeof text - sizeof(wchar_t), nullptr) ||
        type != REG_SZ)
        return {};
    return text;
}

void describePorts(SerialPortInfo* ports, size_t count) {
    const HDEVINFO devices =
        ::SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const HKEY key =
            ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t portName[64] = {};
        DWORD size = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        const bool named = ::RegQueryValueExW(key, L"PortName", nullptr, &type,
                                              reinterpret_cast<BYTE*>(portName), &size) == ERROR_SUCCESS &&
                           type == REG_SZ;
        ::RegCloseKey(key);
        if (!named) continue;
        const std::string port = toUtf8(portName);
        for (size_t i = 0; i < count; ++i) {
            if (_stricmp(ports[i].path, port.c_str()) != 0 || ports[i].description[0] != '\0') continue;
            std::wstring text = deviceText(devices, device, SPDRP_FRIENDLYNAME);
            if (text.empty()) text = deviceText(devices, device, SPDRP_DEVICEDESC);
            const std::string description = toUtf8(withoutPortSuffix(text, portName));
            std::snprintf(ports[i].description, sizeof ports[i].description, "%s", description.c_str());
            const std::wstring enumerator = deviceText(devices, device, SPDRP_ENUMERATOR_NAME);
            ports[i].usb =
                _wcsicmp(enumerator.c_str(), L"USB") == 0 || _wcsicmp(enumerator.c_str(), L"FTDIBUS") == 0;
        }
    }
    ::SetupDiDestroyDeviceInfoList(devices);
}

}  // namespace

size_t listSerialPorts(SerialPortInfo* out, size_t max) {
    if (out == nullptr || max == 0) return 0;
    const size_t found = listComPorts(out, max);
    describePorts(out, found);
    sortPorts(out, found);
    return found;
}

}  // namespace qv2::sys
