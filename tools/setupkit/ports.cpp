#include "setupkit/ports.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <utility>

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

// The calls that read the device list, through a table: the real ones, or the test seam's.
struct DeviceCalls {
    decltype(&::SetupDiGetClassDevsW) getClassDevs;
    decltype(&::SetupDiEnumDeviceInfo) enumDeviceInfo;
    decltype(&::SetupDiGetDeviceRegistryPropertyW) getProperty;
    decltype(&::SetupDiOpenDevRegKey) openDevRegKey;
    decltype(&::RegQueryValueExW) queryValue;
    decltype(&::RegCloseKey) closeKey;
    decltype(&::SetupDiDestroyDeviceInfoList) destroyList;
};

// The test seam of the device list, which Wine leaves empty: with STAGECHECK_TEST_DEVICES
// set ("COM3=USB Serial Port (COM3);COM9="), the list holds those devices, each with its
// port name and its friendly name (none after an empty "="). The Wine tests reach the
// reading of adapters' names this way.
std::vector<std::pair<std::wstring, std::wstring>> g_fakeDevices;
HDEVINFO const kFakeSet = reinterpret_cast<HDEVINFO>(static_cast<std::intptr_t>(0x5E7));

HDEVINFO WINAPI FakeGetClassDevs(const GUID*, PCWSTR, HWND, DWORD) {
    return kFakeSet;
}
BOOL WINAPI FakeEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA info) {
    if (set != kFakeSet || index >= g_fakeDevices.size()) {
        ::SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    info->DevInst = index;
    return TRUE;
}
BOOL WINAPI FakeGetProperty(HDEVINFO, PSP_DEVINFO_DATA info, DWORD property, PDWORD type,
                            PBYTE buffer, DWORD size, PDWORD needed) {
    const std::wstring& name = g_fakeDevices[info->DevInst].second;
    const DWORD bytes = static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t));
    if (property != SPDRP_FRIENDLYNAME || name.empty() || bytes > size) return FALSE;
    if (type != nullptr) *type = REG_SZ;
    if (needed != nullptr) *needed = bytes;
    std::memcpy(buffer, name.c_str(), bytes);
    return TRUE;
}
HKEY WINAPI FakeOpenDevRegKey(HDEVINFO, PSP_DEVINFO_DATA info, DWORD, DWORD, DWORD, REGSAM) {
    return reinterpret_cast<HKEY>(static_cast<std::intptr_t>(info->DevInst + 1));
}
LONG WINAPI FakeQueryValue(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                           LPDWORD size) {
    const std::size_t index = static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(key)) - 1;
    const std::wstring& port = g_fakeDevices[index].first;
    const DWORD bytes = static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t));
    if (std::wcscmp(name, L"PortName") != 0) return ERROR_FILE_NOT_FOUND;
    if (bytes > *size) return ERROR_MORE_DATA;
    *type = REG_SZ;
    *size = bytes;
    std::memcpy(data, port.c_str(), bytes);
    return ERROR_SUCCESS;
}
LONG WINAPI FakeCloseKey(HKEY) {
    return ERROR_SUCCESS;
}
BOOL WINAPI FakeDestroyList(HDEVINFO) {
    return TRUE;
}

DeviceCalls Calls() {
    wchar_t text[1024];
    const DWORD n = ::GetEnvironmentVariableW(L"STAGECHECK_TEST_DEVICES", text, 1024);
    if (n == 0 || n >= 1024) {
        return {::SetupDiGetClassDevsW,
                ::SetupDiEnumDeviceInfo,
                ::SetupDiGetDeviceRegistryPropertyW,
                ::SetupDiOpenDevRegKey,
                ::RegQueryValueExW,
                ::RegCloseKey,
                ::SetupDiDestroyDeviceInfoList};
    }
    g_fakeDevices.clear();
    std::wstring rest(text, n);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(L';'), rest.size());
        const std::wstring one = rest.substr(0, end);
        const std::size_t eq = std::min(one.find(L'='), one.size());
        g_fakeDevices.emplace_back(one.substr(0, eq), eq < one.size() ? one.substr(eq + 1) : L"");
        rest.erase(0, end < rest.size() ? end + 1 : end);
    }
    return {FakeGetClassDevs, FakeEnumDeviceInfo, FakeGetProperty, FakeOpenDevRegKey,
            FakeQueryValue,   FakeCloseKey,       FakeDestroyList};
}

// The friendly names of the ports class (what Device Manager shows, "USB Serial Port
// (COM4)"), keyed by each device's PortName.
void FromSetupApi(std::vector<PortEntry>& list) {
    const DeviceCalls os = Calls();
    HDEVINFO set = os.getClassDevs(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; os.enumDeviceInfo(set, i, &info); ++i) {
        wchar_t friendly[256] = {};
        if (!os.getProperty(set, &info, SPDRP_FRIENDLYNAME, nullptr,
                            reinterpret_cast<BYTE*>(friendly), sizeof friendly - sizeof(wchar_t),
                            nullptr)) {
            continue;
        }
        HKEY key = os.openDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t name[64] = {};
        DWORD bytes = sizeof name - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r =
            os.queryValue(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes);
        os.closeKey(key);
        if (r != ERROR_SUCCESS || type != REG_SZ || name[0] == 0) continue;
        // Only ports that the other sources know: a friendly name alone opens nothing.
        for (PortEntry& e : list) {
            if (_wcsicmp(e.name.c_str(), name) == 0) e.friendly = friendly;
        }
    }
    os.destroyList(set);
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
