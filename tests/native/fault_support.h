// A small world for the fault-injection and allocation tests: the settings file, the
// folders and a port on the fake, with a table-driven controller behind the port.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/fake_os.h"

namespace ondak::faults {

// The settings file as "section/key" -> value.
using Config = std::map<std::string, std::string>;

inline constexpr char kPortPath[] = "\\\\.\\COM1";

struct World {
    bool folderExists = true;  // "Ondak Technologies" under the app-data folder
    bool hasFile = true;
    Config config;            // the file's keys before the run (when hasFile)
    bool portBroken = false;  // the port opens, but its line-control block cannot be read
    bool refuseBaud = false;  // the port refuses the rate change after its set-up
    // Command line -> the controller's successive answers (without "\r\n"; the last one
    // repeats). An empty answer, or a line not in the table, gets no answer at all.
    std::map<std::string, std::vector<std::string>> answers;
};

// Every key present and valid: COM1, device 1, X on axis 2, Y on axis 1.
inline Config FullConfig(const std::string& baud, const std::string& home) {
    return {{"port/name", "COM1"}, {"port/baudrate", baud}, {"device/number", "1"},
            {"device/axisX", "2"}, {"device/axisY", "1"},   {"MM/home on startup", home}};
}

// The answer the controller gives to `line` the `served`-th time (0-based); nullopt: none.
inline std::optional<std::string> AnswerFor(const World& w, const std::string& line, int served) {
    const auto it = w.answers.find(line);
    if (it == w.answers.end() || it->second.empty()) return std::nullopt;
    const auto& list = it->second;
    const std::string& answer = list[std::min<std::size_t>(served, list.size() - 1)];
    if (answer.empty()) return std::nullopt;
    return answer;
}

// A fresh fake machine set up as `w` describes.
inline void Arrange(const World& w) {
    fake::FakeOs& f = fake::FakeOs::Get();
    f.Reset();
    const std::string folder = f.appData + "\\Ondak Technologies";
    if (w.folderExists) f.folders.insert(folder);
    if (w.hasFile) {
        fake::IniFile& file = f.ConfigFile();
        for (const char* section : {"port", "device", "MM"}) {
            for (const auto& [name, value] : w.config) {
                const auto slash = name.find('/');
                if (name.substr(0, slash) == section)
                    file.Set(section, name.substr(slash + 1), value);
            }
        }
    }
    fake::Port& port = f.ports[kPortPath];
    if (w.portBroken) f.brokenPorts.insert(kPortPath);
    if (w.refuseBaud) f.FailNth(fake::Call::SetCommState, 2);  // the first one sets the line up
    auto served = std::make_shared<std::map<std::string, int>>();
    port.responder = [w, served](fake::Port& p, const std::string& line) {
        if (const auto answer = AnswerFor(w, line, (*served)[line]++)) p.Queue(*answer + "\r\n");
    };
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
