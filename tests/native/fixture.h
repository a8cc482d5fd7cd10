// Shared helpers of the native unit tests: a fresh fake machine per test, a valid
// settings file, a scripted controller on a fake port, and short ways to look at what
// the driver did.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "link/result.h"
#include "platform/fake/fake_os.h"
#include "platform/os.h"

namespace ondak {

// A link result by its name in the messages of failed expectations.
inline void PrintTo(LinkResult result, std::ostream* out) {
    static const char* const kNames[] = {"kOk",        "kAbsent", "kRefused",   "kShortWrite",
                                         "kSilence",   "kNoLine", "kTooLong",   "kBadRate",
                                         "kMalformed", "kFault",  "kStillBusy", "kNoLock"};
    const auto i = static_cast<std::size_t>(result);
    *out << (i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "LinkResult(?)");
}

}  // namespace ondak

namespace ondak::testing {

using fake::Call;
using fake::FakeOs;
using fake::Port;

// 8-bit copy of one of the driver's wide texts, as the fake records it.
inline std::string N(const WChar* s) {
    return fake::Narrow(s);
}

// A format of the driver's texts with each %s or %d replaced, in order, by the given
// values; done here by plain substitution, apart from the driver's own formatter.
inline std::string Fill(const WChar* format, std::initializer_list<std::string> values) {
    const std::string f = N(format);
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '%' && i + 1 < f.size() && (f[i + 1] == 's' || f[i + 1] == 'd')) {
            if (next != values.end()) out += *next++;
            ++i;
        } else {
            out += f[i];
        }
    }
    return out;
}

// The "@" answer line the scripted controller sends (without its "\r\n").
inline std::string Answer(int device, int axis, const std::string& data,
                          const std::string& warning = "--", const std::string& status = "IDLE") {
    char head[16];
    std::snprintf(head, sizeof head, "@%02d %d", device, axis);
    return std::string(head) + " OK " + status + " " + warning + " " + data;
}

// The settings file as "section/key" -> value.
using Config = std::map<std::string, std::string>;

// A complete, valid settings file: COM1 at 115200 baud, device 1, X on axis 2, Y on axis
// 1, no homing at start-up. `changes` replace values or add keys.
inline Config ValidSettings(const Config& changes = {}) {
    Config config{{"port/name", "COM1"},  {"port/baudrate", "115200"},
                  {"device/number", "1"}, {"device/axisX", "2"},
                  {"device/axisY", "1"},  {"MM/home on startup", "never"}};
    for (const auto& [key, value] : changes) config[key] = value;
    return config;
}

// Writes `config` into the fake machine's settings file, the sections in the order the
// driver reads them.
inline void WriteSettings(const Config& config) {
    fake::IniFile& file = FakeOs::Get().ConfigFile();
    for (const std::string section : {"port", "device", "MM"}) {
        for (const auto& [name, value] : config) {
            const auto slash = name.find('/');
            if (name.substr(0, slash) == section) file.Set(section, name.substr(slash + 1), value);
        }
    }
}

// What the scripted controller answers: command line (without its "\n") -> the
// successive answers (without "\r\n"), the last one for ever. An empty answer, or a line
// with no entry, gets no answer at all: the driver's read meets silence.
using Script = std::map<std::string, std::vector<std::string>>;

// The answer to `line` the `served`-th time it comes (0-based); nullopt: none.
inline std::optional<std::string> AnswerFor(const Script& script, const std::string& line,
                                            int served) {
    const auto it = script.find(line);
    if (it == script.end() || it->second.empty()) return std::nullopt;
    const auto& answers = it->second;
    const std::string& answer =
        answers[std::min(static_cast<std::size_t>(served), answers.size() - 1)];
    if (answer.empty()) return std::nullopt;
    return answer;
}

// A controller on a fake port that answers each command line from a script, with
// "\r\n". It stays on the port when this object goes.
class Controller {
  public:
    explicit Controller(Port& port, Script script = {})
        : port_(&port), state_(std::make_shared<State>()) {
        for (const auto& entry : script) CheckLine(entry.first);
        state_->script = std::move(script);
        auto state = state_;
        port.responder = [state](Port& p, const std::string& line) {
            const std::string command = line.substr(0, line.size() - 1);
            const int served = state->served[command]++;
            if (const auto answer = AnswerFor(state->script, command, served)) {
                p.Queue(*answer + "\r\n");
            }
        };
    }

    // Answers `line` (without its "\n") with `replies` in turn from now on.
    Controller& On(const std::string& line, std::vector<std::string> replies) {
        CheckLine(line);
        state_->script[line] = std::move(replies);
        state_->served.erase(line);
        return *this;
    }
    Controller& On(const std::string& line, const std::string& reply) {
        return On(line, std::vector<std::string>{reply});
    }

    // The command lines written so far, without their "\n".
    std::vector<std::string> Commands() const {
        std::vector<std::string> out;
        for (const auto& l : port_->lines) out.push_back(l.substr(0, l.size() - 1));
        return out;
    }

  private:
    // A script line with its "\n" would never match, and the controller would stay silent.
    static void CheckLine(const std::string& line) {
        if (!line.empty() && line.back() == '\n') {
            ADD_FAILURE() << "a script line is written without its \\n: " << line;
        }
    }
    struct State {
        Script script;
        std::map<std::string, int> served;
    };
    Port* port_;
    std::shared_ptr<State> state_;
};

// What a box must show; a null caption means none (the platform's default).
struct ExpectedBox {
    std::string text;
    const WChar* caption;
};

// Every test starts on a fresh machine with an empty settings record.
class FakeTest : public ::testing::Test {
  protected:
    void SetUp() override { Fresh(); }

    void Fresh() {
        f.Reset();
        Settings() = DriverSettings{};
    }

    // Settings as a successful load would leave them.
    static void Use(int device, int axisX, int axisY, HomeMode home = HomeMode::Never,
                    int baud = 115200) {
        DriverSettings& s = Settings();
        s = DriverSettings{};
        s.portName[0] = u'C';
        s.portName[1] = u'O';
        s.portName[2] = u'M';
        s.portName[3] = u'1';
        s.baudRate = baud;
        s.deviceNumber = device;
        s.axisX = axisX;
        s.axisY = axisY;
        s.homeMode = home;
    }

    // Opens the fake "COM1" directly through the seam and forgets the open in the
    // journal, for tests of what follows an open line.
    Handle OpenLine() {
        const Handle h = os::CreateFileA("\\\\.\\COM1", os::kGenericRead | os::kGenericWrite, 0,
                                         os::kOpenExisting, os::kFileAttributeNormal);
        EXPECT_NE(h, kInvalidHandle);
        f.journal.clear();
        return h;
    }

    // The details of the journal's calls of one kind, in order.
    std::vector<std::string> Calls(Call call) const {
        std::vector<std::string> out;
        for (const auto& e : f.journal) {
            if (e.call == call) out.push_back(e.detail);
        }
        return out;
    }
    std::size_t Count(Call call) const { return Calls(call).size(); }

    // The boxes shown, in order; each modal with no owner, the error icon and OK only.
    void ExpectBoxes(const std::vector<ExpectedBox>& expected) const {
        ASSERT_EQ(f.boxes.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("box " + std::to_string(i));
            const fake::Box& b = f.boxes[i];
            EXPECT_EQ(b.text, expected[i].text);
            EXPECT_EQ(b.hasCaption, expected[i].caption != nullptr);
            if (expected[i].caption != nullptr) {
                EXPECT_EQ(b.caption, N(expected[i].caption));
            }
            EXPECT_EQ(b.owner, nullptr);
            EXPECT_EQ(b.type, 0x10u);
        }
    }

    FakeOs& f = FakeOs::Get();
};

}  // namespace ondak::testing
