// A small world for the fault-injection and allocation tests: the settings file, the
// folders and a port on the fake, with a scripted controller behind the port.
#pragma once

#include <optional>
#include <string>

#include "fixture.h"
#include "platform/fake/fake_os.h"

namespace ondak::faults {

using testing::Config;
using testing::Script;
using testing::ValidSettings;

inline constexpr char kPortPath[] = "\\\\.\\COM1";

struct World {
    bool folderExists = true;  // "Ondak Technologies" under the app-data folder
    bool hasFile = true;
    Config config;            // the file's keys before the run (when hasFile)
    bool portBroken = false;  // the port opens, but its line-control block cannot be read
    bool refuseBaud = false;  // the port refuses the rate change after its set-up
    bool lockRace = false;    // another thread is creating the lock when the first call looks
    Script answers;           // the controller behind the port
};

// A fresh fake machine set up as `w` describes.
inline void Arrange(const World& w) {
    fake::FakeOs& f = fake::FakeOs::Get();
    f.Reset();
    const std::string folder = f.appData + "\\Ondak Technologies";
    if (w.folderExists) f.folders.insert(folder);
    if (w.hasFile) testing::WriteSettings(w.config);
    fake::Port& port = f.ports[kPortPath];
    if (w.portBroken) f.brokenPorts.insert(kPortPath);
    if (w.refuseBaud) f.FailNth(fake::Call::SetCommState, 2);  // the first one sets the line up
    if (w.lockRace) f.FailNth(fake::Call::InterlockedCompareExchange, 1, fake::Failure::Lost);
    const testing::Controller controller(port, w.answers);  // stays on the port
}

// The settings file as it is now; nullopt when there is none.
inline std::optional<Config> FileNow() {
    fake::FakeOs& f = fake::FakeOs::Get();
    const auto it = f.files.find(f.ConfigPath());
    if (it == f.files.end()) return std::nullopt;
    Config out;
    for (const auto& section : it->second.sections) {
        for (const auto& [key, value] : section.keys) out[section.name + "/" + key] = value;
    }
    return out;
}

}  // namespace ondak::faults
