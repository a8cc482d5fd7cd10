/*
 * Builds one list of serial ports from two Windows sources and prints it with the state of each
 * port. The registry values go in first; the DOS device names then complete an entry of the same
 * name or add a new one, so an empty field later tells which source lacked the port. The merged
 * list is sorted, and probed in that order when asked, before RunPorts prints the rows and counts
 * the states.
 */
#include "stagecheck/ports.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "hostkit/hostkit.h"
#include "hostkit/win.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"

namespace stagecheck {

namespace {

constexpr int kHighestComNumber = 256;
// The line rate while a port is only being looked at.
constexpr std::uint32_t kLookRate = 115200;

// The number of "COMn" (1-256), or 0 for any other name.
int ComNumber(const std::wstring& name) {
    // "COM" and one to three digits make 4 to 6 characters, so the three letters can be indexed
    // and the number below stays at 999 or less.
    if (name.size() < 4 || name.size() > 6) return 0;
    if (std::towupper(name[0]) != L'C' || std::towupper(name[1]) != L'O' ||
        std::towupper(name[2]) != L'M') {
        return 0;
    }
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9') return 0;
        n = n * 10 + (name[i] - L'0');
    }
    // COM0 and COM257 give 0, like a name of another form, and sort with those.
    return n >= 1 && n <= kHighestComNumber ? n : 0;
}

// Compares without case, so "com3" and "COM3" share an entry. The reference holds only until the
// next push_back, so callers use it at once.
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
        // One wchar_t is held back for the terminator, as registry strings may be stored without
        // one: 510 bytes at most give index 255 below, the last element.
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

std::string U(const std::wstring& w) {
    return hostkit::Utf8(w);
}

}  // namespace

std::vector<PortEntry> ListPorts(bool probe) {
    std::vector<PortEntry> list;
    FromRegistry(list);
    FromDosDevices(list);
    // Numbers decide before text, so COM9 comes before COM10. Names without a COM number all count
    // as 0 and are ordered by name.
    std::stable_sort(list.begin(), list.end(), [](const PortEntry& a, const PortEntry& b) {
        const int na = ComNumber(a.name);
        const int nb = ComNumber(b.name);
        if ((na == 0) != (nb == 0)) return nb == 0;  // COM ports first
        return na != nb ? na < nb : _wcsicmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    // Without a probe the entries keep their initial state Missing and error 0, which then say
    // nothing about the port.
    if (probe) {
        for (PortEntry& e : list) {
            ProbePort port;
            e.state = port.Open(e.name, kLookRate, &e.error);
        }
    }
    return list;
}

int RunPorts() {
    const std::vector<PortEntry> list = ListPorts(true);
    if (list.empty()) {
        Err("no serial ports found (none under HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM, and "
            "QueryDosDevice knows none of COM1-COM256)");
        return kExitNothingFound;
    }
    Say("serial ports (HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM and QueryDosDevice):");
    std::size_t width = 0;
    for (const PortEntry& e : list) width = std::max(width, e.name.size());
    for (const PortEntry& e : list) {
        std::string row = "  " + U(e.name);
        // Pads to the longest name: with COM10 as the longest, width is 5 and every state starts
        // after 9 characters.
        row.resize(2 + width + 2, ' ');
        std::string state = PortStateText(e.state);
        if (e.state != PortState::Free) state += " (error " + std::to_string(e.error) + ")";
        row += state;
        std::string source;
        if (!e.registry.empty()) source += "registry: " + U(e.registry);
        if (!e.target.empty()) source += (source.empty() ? "" : "; ") + ("device: " + U(e.target));
        if (e.registry.empty())
            source += (source.empty() ? "" : "; ") + std::string("not in the registry");
        Result(row + "   [" + source + "]");
    }
    // Ports in another state count in the total only, so free and held need not add up to it.
    const auto free = std::count_if(list.begin(), list.end(),
                                    [](const PortEntry& e) { return e.state == PortState::Free; });
    const auto held = std::count_if(list.begin(), list.end(),
                                    [](const PortEntry& e) { return e.state == PortState::InUse; });
    Say(std::to_string(list.size()) + " ports: " + std::to_string(free) + " free, " +
        std::to_string(held) +
        " in use by another program (its open is refused with access "
        "denied); detect searches the free ones");
    return 0;
}

}  // namespace stagecheck
