#include "platform/PortMap.h"

#include "platform/NetEndpoint.h"
#include "platform/VirtualLine.h"

#include <windows.h>
// After windows.h; initguid.h makes devguid.h define the class GUID here.
#include <devguid.h>
#include <initguid.h>
#include <setupapi.h>

#include <vector>

namespace kel {

// The machine's list of serial ports, as the serial settings dialog shows it: the values under
// HKEY_LOCAL_MACHINE\Hardware\DeviceMap\SerialComm hold the port names ("COM3").
std::vector<std::string> PortMap::DetectDevices() const {
    std::vector<std::string> out;
    HKEY key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Hardware\\DeviceMap\\SerialComm", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return out;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLen = 256;
        wchar_t data[64];
        DWORD dataBytes = sizeof(data);
        DWORD type = 0;
        const LONG r = ::RegEnumValueW(key, i, name, &nameLen, nullptr, &type,
                                       reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        std::string port;
        for (DWORD c = 0; c < dataBytes / sizeof(wchar_t) && data[c]; ++c)
            port += static_cast<char>(data[c]);
        out.push_back("\\\\.\\" + port);
    }
    ::RegCloseKey(key);
    return out;
}

namespace {

std::string Utf8(const wchar_t* text) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return std::string();
    std::string out(static_cast<std::size_t>(bytes - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    return out;
}

// A text property of a device ("" when it has none).
std::string DeviceText(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t text[512] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                             reinterpret_cast<BYTE*>(text), sizeof(text) - 2,
                                             nullptr) ||
        type != REG_SZ)
        return std::string();
    return Utf8(text);
}

} // namespace

// The Ports class of the present devices, as Device Manager lists it: the friendly name
// ("USB Serial Port (COM5)"), the maker, and the port name its driver keeps in the device's
// own key ("PortName" = "COM5"). Printer ports (LPT) are in the class too and are left out.
std::vector<PortDescription> SystemPortDescriptions() {
    std::vector<PortDescription> out;
    const HDEVINFO set =
        ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return out;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const HKEY key =
            ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t name[64] = {};
        DWORD bytes = sizeof(name) - 2;
        DWORD type = 0;
        const LONG r = ::RegQueryValueExW(key, L"PortName", nullptr, &type,
                                          reinterpret_cast<BYTE*>(name), &bytes);
        ::RegCloseKey(key);
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        PortDescription d;
        const std::string portName = Utf8(name);
        d.port = PortMap::PortNumberOf(portName);
        if (d.port <= 0)
            continue;
        d.path = "\\\\.\\" + portName;
        d.friendlyName = DeviceText(set, device, SPDRP_FRIENDLYNAME);
        d.maker = DeviceText(set, device, SPDRP_MFG);
        out.push_back(d);
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return out;
}

// The adapters' drivers keep their latency in their own settings (Device Manager, Advanced).
int PortMap::LatencyTimerMs(const std::string&) const {
    return -1;
}

// Windows numbers its own ports: COMn is the device \\.\COMn, unless the port map sends the
// number to a network endpoint or to a virtual line (the demo mode's simulated modules).
bool ResolveSystemPort(int port, std::string& path, std::string&) {
    auto store = UserStore::OpenDefault();
    std::string entry;
    if (store && PortMap(*store).Resolve(port, entry) &&
        (IsNetEndpoint(entry) || IsVirtualEndpoint(entry))) {
        path = entry;
        return true;
    }
    path = "\\\\.\\COM" + std::to_string(port);
    return true;
}

} // namespace kel
