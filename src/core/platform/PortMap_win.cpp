#include "platform/PortMap.h"

#include "platform/NetEndpoint.h"
#include "platform/VirtualLine.h"

#include <windows.h>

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
