#include "setupkit/ports.h"

#include <algorithm>

// clang-format off
#include "hostkit/win.h"
#include <setupapi.h>
#include <devguid.h>
// clang-format on

namespace setupkit {

namespace {

constexpr int kHighestComNumber = 256;  // as ComNumber counts them
// The line rate while a port is only being looked at.
constexpr std::uint32_t kLookRate = 115200;

PortEntry& Entry(std::vector<PortEntry>& list, const std::wstring& name) {
    for (PortEntry& e : list) {
        if (_wcsicmp(e.name.c_str(), name.c_str()) == 0) return e;
    }
    list.push_back(PortEntry{});
    list.back().name = name;
    return list.back();
}

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: one value per port, its name the device and its
// data the port's name.
void FromRegistry(std::vector<PortEntry>& list) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS) {
        return;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t value[256];
        DWORD valueChars = 256;
        wchar_t data[256] = {};
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = ::RegEnumValueW(key, i, value, &valueChars, nullptr, &type,
                                       reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataBytes / sizeof(wchar_t)] = 0;
        if (data[0] == 0) continue;
        Entry(list, data).registry = value;
    }
    ::RegCloseKey(key);
}

// COM1-COM256 by QueryDosDevice, which also knows ports that the registry key lacks.
void FromDosDevices(std::vector<PortEntry>& list) {
    for (int n = 1; n <= kHighestComNumber; ++n) {
        const std::wstring name = L"COM" + std::to_wstring(n);
        wchar_t target[1024] = {};
        if (::QueryDosDeviceW(name.c_str(), target, 1024) == 0) continue;
        Entry(list, name).target = target;  // the first of the mappings
    }
}

// The friendly names of the ports class (what Device Manager shows, "USB Serial Port
// (COM4)"), keyed by each device's PortName.
void FromSetupApi(std::vector<PortEntry>& list) {
    HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        wchar_t friendly[256] = {};
        if (!::SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, nullptr,
                                                 reinterpret_cast<BYTE*>(friendly),
                                                 sizeof friendly - sizeof(wchar_t), nullptr)) {
            continue;
        }
        HKEY key = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t name[64] = {};
        DWORD bytes = sizeof name - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = ::RegQueryValueExW(key, L"PortName", nullptr, &type,
                                          reinterpret_cast<BYTE*>(name), &bytes);
        ::RegCloseKey(key);
        if (r != ERROR_SUCCESS || type != REG_SZ || name[0] == 0) continue;
        // Only ports that the other sources know: a friendly name alone opens nothing.
        for (PortEntry& e : list) {
            if (_wcsicmp(e.name.c_str(), name) == 0) e.friendly = friendly;
        }
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

std::vector<PortEntry> ListPorts(bool probe) {
    std::vector<PortEntry> list;
    FromRegistry(list);
    FromDosDevices(list);
    std::stable_sort(list.begin(), list.end(), [](const PortEntry& a, const PortEntry& b) {
        return PortBefore(a.name, b.name);
    });
    FromSetupApi(list);
    if (probe) {
        for (PortEntry& e : list) e.state = LookAtPort(e.name, &e.error);
    }
    return list;
}

PortState LookAtPort(const std::wstring& name, unsigned long* error) {
    ProbePort port;
    return port.Open(name, kLookRate, error);
}

}  // namespace setupkit
