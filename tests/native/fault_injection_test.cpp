// Fault injection at every platform call. Each scenario runs once cleanly to count its
// seam calls N, then N more times, failing call i (1 <= i <= N) in every way that call
// can fail. After each run the outcome is compared with what a small model of the
// driver's documented behaviour predicts for a failure at that step, and the
// invariants that hold whatever fails are checked: no line left open, no value of the
// settings file lost, no platform call retried, every box well-formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/texts.h"
#include "config/settings.h"
#include "driver/exports.h"
#include "fault_support.h"
#include "fixture.h"
#include "platform/fake/fake_os.h"

namespace ondak::faults {
namespace {

using fake::Call;
using fake::Failure;
using fake::FakeOs;

using testing::Fill;
using testing::N;

// The fixed start of a format, up to its first conversion.
std::string Head(const WChar* format) {
    const std::string f = N(format);
    return f.substr(0, f.find('%'));
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string Escape(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

const char* HowName(Failure how) {
    switch (how) {
        case Failure::Refuse:
            return "refused";
        case Failure::ShortWrite:
            return "short write";
        case Failure::EmptyRead:
            return "empty read";
        case Failure::Lost:
            return "lost to another thread";
    }
    return "?";
}

// ---- the seam call sites of the driver's sources

constexpr char kReport[] = "common/report.cpp";
constexpr char kSettings[] = "config/settings.cpp";
constexpr char kSerial[] = "link/serial.cpp";
constexpr char kHoming[] = "link/homing.cpp";
constexpr char kLineLock[] = "link/line_lock.cpp";
constexpr char kLifecycle[] = "driver/lifecycle.cpp";

// A call site: the n-th call of one platform function in one source file.
std::string Site(const char* file, Call call, int n = 1) {
    return std::string(file) + ":" + fake::CallName(call) + "#" + std::to_string(n);
}

struct SourceSite {
    std::string site;
    std::string where;  // file:line
};

// Every os:: call in the driver's sources, found by reading them.
std::vector<SourceSite> SeamCallSitesInSources() {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
    const std::regex call(R"(\bos::([A-Z][A-Za-z]*)\s*\()");
    std::vector<SourceSite> out;
    for (const char* dir : {"common", "config", "driver", "link"}) {
        if (!fs::is_directory(root / dir)) continue;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(root / dir)) {
            const auto ext = entry.path().extension();
            if (ext == ".cpp" || ext == ".h") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            const std::string name = std::string(dir) + "/" + file.filename().string();
            std::ifstream in(file);
            std::map<std::string, int> seen;
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const auto comment = line.find("//");
                if (comment != std::string::npos) line.resize(comment);
                for (std::sregex_iterator it(line.begin(), line.end(), call), end; it != end;
                     ++it) {
                    const std::string fn = (*it)[1];
                    out.push_back({name + ":" + fn + "#" + std::to_string(++seen[fn]),
                                   name + ":" + std::to_string(number)});
                }
            }
        }
    }
    return out;
}

// The source site of journal entry `i`, told from the call and what came before it.
std::string SiteOf(const std::vector<fake::Event>& j, std::size_t i) {
    const fake::Event& e = j[i];
    switch (e.call) {
        case Call::OutputDebugStringW:
        case Call::OutputDebugStringA:
        case Call::MessageBoxW:
            return Site(kReport, e.call);
        case Call::Sleep:
            // The lock's creation waits after a compare-exchange that another thread won.
            if (i > 0 && j[i - 1].call == Call::InterlockedCompareExchange) {
                return Site(kLineLock, e.call);
            }
            return Site(kHoming, e.call);
        case Call::InitializeCriticalSectionAndSpinCount:
        case Call::EnterCriticalSection:
        case Call::LeaveCriticalSection:
        case Call::InterlockedCompareExchange:
        case Call::InterlockedExchange:
            return Site(kLineLock, e.call);
        case Call::CreateFileA:
        case Call::SetCommTimeouts:
        case Call::ReadFile:
        case Call::WriteFile:
            return Site(kSerial, e.call);
        case Call::GetCommState:
        case Call::SetCommState:
            // The line's set-up (first in the file) follows the open; the baud step
            // (second) follows the set-up's time-outs.
            for (std::size_t k = i; k-- > 0;) {
                if (j[k].call == Call::CreateFileA) return Site(kSerial, e.call, 1);
                if (j[k].call == Call::SetCommTimeouts) return Site(kSerial, e.call, 2);
            }
            break;
        case Call::CreateFileW:
        case Call::GetPrivateProfileIntW:
        case Call::GetPrivateProfileStringW:
            return Site(kSettings, e.call);
        case Call::WritePrivateProfileStringW: {
            // The integer keys' write-back comes first in the file, the text keys' second.
            const bool text =
                StartsWith(e.detail, "port/name=") || StartsWith(e.detail, "MM/home on startup=");
            return Site(kSettings, e.call, text ? 2 : 1);
        }
        case Call::SHGetFolderPathW:
        case Call::CreateDirectoryW:
        case Call::GetLastError:
            return Site(kLifecycle, e.call);
        case Call::PathAppendW:
            return Site(kLifecycle, e.call, e.detail == N(text::kFileName) ? 2 : 1);
        case Call::CloseHandle: {
            if (i == 0) break;
            const fake::Event& before = j[i - 1];
            if (before.call == Call::CreateFileW) return Site(kSettings, e.call);
            // CloseDriver closes the line holding the lock; the open sequence never does.
            if (before.call == Call::EnterCriticalSection) return Site(kLifecycle, e.call, 5);
            if (before.call != Call::MessageBoxW) break;
            // The open sequence closes the line after the box of the step that failed.
            if (StartsWith(before.detail, Head(text::kConnectFailed))) {
                return Site(kLifecycle, e.call, 1);
            }
            if (StartsWith(before.detail, Head(text::kBadBaudRate))) {
                return Site(kLifecycle, e.call, 2);
            }
            if (StartsWith(before.detail, Head(text::kBaudSetFailed))) {
                return Site(kLifecycle, e.call, 3);
            }
            if (before.detail == N(text::kCommError)) return Site(kLifecycle, e.call, 4);
            break;
        }
        default:
            break;
    }
    return std::string("unknown site of ") + fake::CallName(e.call);
}

// ---- scenarios and what a run of one shows

enum class Act { Open, GetPosition, GetRange, SetPosition, Close };

struct Scenario {
    std::string name;
    World world;
    Act act = Act::Open;
    std::int32_t index = 0;
    double target = 0;
};

// Test names show the scenario's name rather than its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

constexpr double kUntouched = -999.5;  // no driver value is a fraction

struct Outcome {
    int result = 0;
    bool opened = false;
    double first = kUntouched;   // the position, or the lower limit
    double second = kUntouched;  // the upper limit
    std::vector<std::string> boxes;
    std::vector<std::string> wide;      // wide debug lines
    std::vector<std::string> echoed;    // command lines echoed to the 8-bit debug output
    std::vector<std::string> received;  // complete lines that reached the controller
    int sleeps = 0;
    std::optional<Config> file;
};

std::string Describe(const Outcome& o) {
    std::ostringstream s;
    s << "result " << o.result << (o.opened ? ", line handed to the host" : "") << "\n";
    if (o.first != kUntouched || o.second != kUntouched) {
        s << "values " << o.first << " " << o.second << "\n";
    }
    for (const auto& b : o.boxes) s << "box " << Escape(b) << "\n";
    for (const auto& d : o.wide) s << "debug " << Escape(d) << "\n";
    for (const auto& e : o.echoed) s << "echo " << Escape(e) << "\n";
    for (const auto& r : o.received) s << "controller got " << Escape(r) << "\n";
    if (o.sleeps != 0) s << "sleeps " << o.sleeps << "\n";
    if (!o.file) s << "no settings file\n";
    for (const auto& [key, value] : o.file.value_or(Config{})) s << key << "=" << value << "\n";
    return s.str();
}

std::string BoxText(const std::string& text, const WChar* caption = nullptr) {
    return "[" + (caption == nullptr ? std::string("no caption") : N(caption)) + "] " + text;
}

struct Run {
    Outcome outcome;
    std::vector<fake::Event> journal;
    std::size_t actBegin = 0;  // journal index of the act's first call
    std::size_t actEnd = 0;
    std::size_t openAfterAct = 0;  // handles open right after the act
    bool handleOpen = false;       // the host's handle among them
    std::size_t openAtEnd = 0;     // after the scenario's own CloseDriver
    bool boxesWellFormed = true;   // modal, no owner, error icon, OK only
};

// Runs `s`, failing the act's `failAt`-th seam call (1-based; 0: none) as `how` asks.
// The exports other than OpenDriver run on a line that a clean OpenDriver opened.
Run Execute(const Scenario& s, int failAt = 0, Failure how = Failure::Refuse) {
    Arrange(s.world);
    Settings() = DriverSettings{};
    FakeOs& f = FakeOs::Get();
    std::int32_t handle = kInvalidHandle;
    if (s.act != Act::Open && (OpenDriver(&handle) != 1 || handle == kInvalidHandle)) {
        ADD_FAILURE() << s.name << ": the OpenDriver before the act failed";
    }
    const std::size_t boxes = f.boxes.size();
    const std::size_t debug = f.debug.size();
    const std::size_t sleeps = f.sleeps.size();
    const std::size_t lines = f.ports[kPortPath].lines.size();
    Run run;
    run.actBegin = f.journal.size();
    if (failAt > 0) f.FailCallIndex(static_cast<int>(run.actBegin) + failAt, how);
    Outcome& o = run.outcome;
    switch (s.act) {
        case Act::Open:
            o.result = OpenDriver(&handle);
            o.opened = handle != kInvalidHandle;
            break;
        case Act::GetPosition:
            o.result = ContinuousGetPosition(handle, s.index, &o.first);
            break;
        case Act::GetRange:
            o.result = ContinuousGetRange(handle, s.index, &o.first, &o.second);
            break;
        case Act::SetPosition:
            o.result = ContinuousSetPosition(handle, s.index, s.target);
            break;
        case Act::Close:
            o.result = CloseDriver(handle);
            break;
    }
    f.FailCallIndex(0);
    run.actEnd = f.journal.size();
    for (std::size_t i = boxes; i < f.boxes.size(); ++i) {
        const fake::Box& b = f.boxes[i];
        o.boxes.push_back("[" + (b.hasCaption ? b.caption : "no caption") + "] " + b.text);
        run.boxesWellFormed &= b.owner == nullptr && b.type == (os::kMbOk | os::kMbIconError);
    }
    for (std::size_t i = debug; i < f.debug.size(); ++i) {
        (f.debug[i].wide ? o.wide : o.echoed).push_back(f.debug[i].text);
    }
    o.sleeps = static_cast<int>(f.sleeps.size() - sleeps);
    const auto& port = f.ports[kPortPath].lines;
    o.received.assign(port.begin() + static_cast<std::ptrdiff_t>(lines), port.end());
    o.file = FileNow();
    run.openAfterAct = f.openHandles.size();
    run.handleOpen = f.openHandles.count(handle) != 0;
    if (s.act != Act::Close && handle != kInvalidHandle) CloseDriver(handle);
    run.openAtEnd = f.openHandles.size();
    run.journal = f.journal;
    return run;
}

// ---- the failure that is injected, and what the driver must make of it

struct Fault {
    std::string site;
    Call call = Call::kCount;
    Failure how = Failure::Refuse;
    int exchange = -1;   // WriteFile, ReadFile: the act's exchange it belongs to (0-based)
    int byte = 0;        // ReadFile: which read of that exchange's answer (1-based)
    std::string key;     // profile calls: "section/key"
    bool again = false;  // the world fails this call already
};

// The fault of failing the act's `i`-th call of `clean` as `how`.
Fault FaultAt(const Run& clean, int i, Failure how) {
    const auto& j = clean.journal;
    const std::size_t at = clean.actBegin + static_cast<std::size_t>(i) - 1;
    Fault fault;
    fault.site = SiteOf(j, at);
    fault.call = j[at].call;
    fault.how = how;
    fault.again = j[at].failed;
    if (fault.call == Call::WriteFile || fault.call == Call::ReadFile) {
        // Each exchange starts with the echo of its command line.
        for (std::size_t k = clean.actBegin; k <= at; ++k) {
            if (j[k].call == Call::OutputDebugStringA) ++fault.exchange;
        }
        for (std::size_t k = at; fault.call == Call::ReadFile && j[k].call != Call::WriteFile;
             --k) {
            if (j[k].call == Call::ReadFile) ++fault.byte;
        }
    }
    if (fault.call == Call::GetPrivateProfileIntW || fault.call == Call::GetPrivateProfileStringW ||
        fault.call == Call::WritePrivateProfileStringW) {
        fault.key = j[at].detail.substr(0, j[at].detail.find('='));
    }
    return fault;
}

std::vector<Failure> ModesOf(Call call) {
    if (call == Call::WriteFile) return {Failure::Refuse, Failure::ShortWrite};
    if (call == Call::ReadFile) return {Failure::Refuse, Failure::EmptyRead};
    if (call == Call::InterlockedCompareExchange) return {Failure::Lost};
    return {Failure::Refuse};
}

// One controller answer as the driver decodes it. The scenarios' controllers answer
// only with well-formed "@" lines that hold no other kind character, so the rest of an
// answer cut short is never a line of its own.
struct Reply {
    std::string status;
    std::string warning;
    std::string data;
};

std::optional<Reply> Decode(const std::string& line) {
    if (line.size() < 18 || line[0] != '@') return std::nullopt;
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    for (int t = 0; t < 5; ++t) {
        const std::size_t blank = line.find(' ', pos);
        if (blank == std::string::npos) return std::nullopt;
        tokens.push_back(line.substr(pos, blank - pos));
        pos = blank + 1;
    }
    std::string data = line.substr(pos);
    if (data.size() >= 3 && data[data.size() - 3] == ':') data.resize(data.size() - 3);
    return Reply{tokens[3], tokens[4], data};
}

// The leading decimal integer of a text (the scenarios' numbers are small).
int Leading(const std::string& s) {
    std::size_t i = s.find_first_not_of(" \t");
    if (i == std::string::npos) return 0;
    int sign = 1;
    if (s[i] == '+' || s[i] == '-') sign = s[i++] == '-' ? -1 : 1;
    int value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10 + (s[i] - '0');
    return sign * value;
}

// What the driver does, step by step as its documentation gives it, with the one
// injected failure taking effect at its step. The serial port is modelled byte for
// byte: an answer cut short leaves its rest in the port's input for the next exchange,
// and a command whose line feed was not written runs into the next command line.
class Model {
  public:
    Model(const World& w, const Fault* fault) : w_(w), fault_(fault) {}

    Outcome Predict(const Scenario& s) {
        file_ = w_.hasFile ? std::optional<Config>(w_.config) : std::nullopt;
        if (s.act != Act::Open) {
            // A clean open loaded the settings before the act.
            const Fault* fault = fault_;
            fault_ = nullptr;
            path_ = Folder() + "\\" + N(text::kFileName);
            LoadSettings();
            fault_ = fault;
        }
        switch (s.act) {
            case Act::Open:
                out_.result = Open();
                break;
            case Act::GetPosition:
                out_.result = GetPosition(s.index);
                break;
            case Act::GetRange:
                out_.result = GetRange(s.index, &out_.first, &out_.second);
                break;
            case Act::SetPosition:
                out_.result = SetPosition(s.index, s.target);
                break;
            case Act::Close:
                out_.wide.push_back(N(text::kTraceCloseDriver));
                out_.result = 1;
                break;
        }
        // A compare-exchange of the lock that another thread won costs one short wait,
        // then the lock is there as before; nothing else of the lock shows.
        if (fault_ != nullptr && fault_->call == Call::InterlockedCompareExchange &&
            !fault_->again) {
            ++out_.sleeps;
        }
        out_.file = file_;
        return out_;
    }

  private:
    bool Fails(const std::string& site, const std::string& key = "") const {
        return fault_ != nullptr && fault_->site == site && (key.empty() || fault_->key == key);
    }
    void Box(const std::string& text, const WChar* caption = nullptr) {
        out_.boxes.push_back(BoxText(text, caption));
    }
    void Debug(const WChar* line) { out_.wide.push_back(N(line)); }
    static std::string Folder() { return FakeOs::Get().appData + "\\" + N(text::kFolderName); }

    // ---- the open sequence
    int Open() {
        Debug(text::kTraceOpenDriver);
        if (Fails(Site(kLifecycle, Call::SHGetFolderPathW)) ||
            Fails(Site(kLifecycle, Call::PathAppendW, 1))) {
            Box(N(text::kNoAppData));
            return 1;
        }
        if (Fails(Site(kLifecycle, Call::CreateDirectoryW))) {
            Box(Fill(text::kCannotCreateFolder, {Folder()}));
            return 1;
        }
        if (Fails(Site(kLifecycle, Call::PathAppendW, 2))) {
            Box(N(text::kNoAppData));
            return 1;
        }
        path_ = Folder() + "\\" + N(text::kFileName);
        if (Fails(Site(kSettings, Call::CreateFileW))) {
            Box(Fill(text::kCannotAccessConfig, {path_}));
            return 0;
        }
        if (!file_) file_ = Config{};
        if (!LoadSettings()) return 0;
        const std::string connectFailed = Fill(text::kConnectFailed, {port_, path_});
        if (w_.lockRace) ++out_.sleeps;  // waits while the other thread creates the lock
        if (Fails(Site(kLineLock, Call::InitializeCriticalSectionAndSpinCount)) ||
            Fails(Site(kSerial, Call::CreateFileA))) {
            Box(connectFailed);
            return 1;
        }
        if (w_.portBroken || Fails(Site(kSerial, Call::GetCommState, 1)) ||
            Fails(Site(kSerial, Call::SetCommState, 1)) ||
            Fails(Site(kSerial, Call::SetCommTimeouts))) {
            Box(connectFailed);
            return 1;
        }
        if (baud_ != 115200) {
            if (baud_ != 9600 && baud_ != 19200 && baud_ != 38400 && baud_ != 57600) {
                ConfigProblem(Fill(text::kBadBaudRate, {std::to_string(baud_)}));
                return 1;
            }
            if (w_.refuseBaud || Fails(Site(kSerial, Call::GetCommState, 2)) ||
                Fails(Site(kSerial, Call::SetCommState, 2))) {
                Box(Fill(text::kBaudSetFailed, {port_, std::to_string(baud_)}));
                return 1;
            }
        }
        if (!StartupHoming()) return 1;
        out_.opened = true;
        return 1;
    }

    void ConfigProblem(const std::string& problem) {
        Box(Fill(text::kConfigProblem, {problem, path_}), text::kConfigCaption);
    }

    // A refused read, an absent key and a value that reads as nothing are all missing;
    // a missing key takes its default, written back unless that write fails.
    std::string TextKey(const std::string& key, const std::string& fallback, std::size_t chars) {
        std::string value;
        const auto it = file_->find(key);
        if (it != file_->end() && !Fails(Site(kSettings, Call::GetPrivateProfileStringW), key)) {
            const auto b = it->second.find_first_not_of(" \t");
            const auto e = it->second.find_last_not_of(" \t");
            if (b != std::string::npos) value = it->second.substr(b, e - b + 1).substr(0, chars);
        }
        if (value.empty()) {
            value = fallback;
            if (!Fails(Site(kSettings, Call::WritePrivateProfileStringW, 2), key)) {
                (*file_)[key] = fallback;
            }
        }
        return value;
    }
    int IntKey(const std::string& key, int fallback) {
        int value = 0;
        const auto it = file_->find(key);
        if (it != file_->end() && !Fails(Site(kSettings, Call::GetPrivateProfileIntW), key)) {
            value = Leading(it->second);
        }
        if (value == 0) {
            value = fallback;
            if (!Fails(Site(kSettings, Call::WritePrivateProfileStringW, 1), key)) {
                (*file_)[key] = std::to_string(fallback);
            }
        }
        return value;
    }
    bool AxisInRange(int axis) {
        if (axis >= 1 && axis <= 9) return true;
        ConfigProblem(Fill(text::kBadAxisNumber, {std::to_string(axis)}));
        return false;
    }
    bool LoadSettings() {
        port_ = TextKey("port/name", "COM1", 31);
        baud_ = IntKey("port/baudrate", 115200);
        device_ = IntKey("device/number", 1);
        if (device_ < 1 || device_ > 99) {
            ConfigProblem(Fill(text::kBadDeviceNumber, {std::to_string(device_)}));
            return false;
        }
        axisX_ = IntKey("device/axisX", 2);
        if (!AxisInRange(axisX_)) return false;
        axisY_ = IntKey("device/axisY", 1);
        if (!AxisInRange(axisY_)) return false;
        if (axisX_ == axisY_) {
            ConfigProblem(N(text::kIdenticalAxes));
            return false;
        }
        const std::string home = TextKey("MM/home on startup", "if necessary", 15);
        if (home == "always") {
            mode_ = HomeMode::Always;
        } else if (home == "if necessary") {
            mode_ = HomeMode::IfNecessary;
        } else if (home == "never") {
            mode_ = HomeMode::Never;
        } else {
            ConfigProblem(Fill(text::kBadHomeMode, {home}));
            return false;
        }
        return true;
    }

    // ---- homing
    bool StartupHoming() {
        bool home = mode_ == HomeMode::Always;
        if (mode_ == HomeMode::IfNecessary) {
            const auto r = Exchange(0, "warnings");
            if (!r) {
                Box(N(text::kCommError), text::kHomingCaption);
                return false;
            }
            home = r->data.find("WR") != std::string::npos;
        }
        if (home && Home() != 1) {
            Box(N(text::kCommError), text::kHomingCaption);
            return false;
        }
        return true;
    }
    int Home() {
        const auto r = Exchange(0, "tools findrange");
        if (!r) {
            Debug(text::kFindRangeFailed);
            return 2;
        }
        if (r->warning != "--") {
            const int cleared = ClearWarnings();
            if (cleared == 2) return 2;
            if (cleared == 3) FaultWarning();
        }
        if (r->status != "BUSY") return 1;
        for (int polls = 0; polls < 100; ++polls) {
            const auto p = Exchange(0, "");
            if (!p) {
                Debug(text::kStatusFailed);
                return 2;
            }
            ++out_.sleeps;
            if (p->status != "BUSY") return 1;
        }
        ADD_FAILURE() << "a scenario's controller is busy for ever";
        return 2;
    }
    int ClearWarnings() {
        const auto r = Exchange(0, "warnings clear");
        if (!r) return 2;
        const bool fault =
            r->data.find("WV") != std::string::npos || r->data.find("WT") != std::string::npos;
        return fault ? 3 : 1;
    }
    void FaultWarning() { Box(N(text::kFaultWarning), text::kWarningCaption); }

    // ---- the axis operations (component 0 is X, 1 is Y)
    int AxisOf(int index) const { return index == 0 ? axisX_ : axisY_; }
    void WarningStep(const Reply& r) {
        if (r.warning != "--" && ClearWarnings() == 3) FaultWarning();
    }
    int GetPosition(int index) {
        Debug(text::kTraceGetPosition);
        const auto r = Exchange(AxisOf(index), "get pos");
        if (!r) return 0;
        out_.first = Leading(r->data);
        return 1;
    }
    int GetRange(int index, double* lower, double* upper) {
        Debug(text::kTraceGetRange);
        const int axis = AxisOf(index);
        auto r = Exchange(axis, "get limit.min");
        if (!r) {
            Box(N(text::kCommError), text::kGetRangeCaption);
            return 0;
        }
        WarningStep(*r);
        if (r->data == "BADAXIS") {
            Box(Fill(text::kInvalidAxis, {std::to_string(axis)}), text::kConfigCaption);
            return 0;
        }
        *lower = Leading(r->data);
        r = Exchange(axis, "get limit.max");
        if (!r) {
            Debug(text::kLimitMaxFailed);
            Box(N(text::kCommError), text::kGetRangeCaption);
            return 0;
        }
        WarningStep(*r);
        *upper = Leading(r->data);
        return 1;
    }
    int SetPosition(int index, double target) {
        Debug(text::kTraceSetPosition);
        double lower = 0;
        double upper = 0;
        if (GetRange(index, &lower, &upper) == 1) {
            target = target < lower ? lower : (target > upper ? upper : target);
        }
        const auto r =
            Exchange(AxisOf(index), "move abs " + std::to_string(static_cast<int>(target)));
        if (!r) {
            Debug(text::kMoveFailed);
            Box(N(text::kCommError), text::kSetPositionCaption);
            return 0;
        }
        if (r->data == "PARKED") {
            Box(N(text::kParked), text::kSetPositionCaption);
            return 0;
        }
        return 1;
    }

    // ---- one exchange, with the port's input and a half-written line carried over
    std::optional<Reply> Exchange(int axis, const std::string& command) {
        const std::string line =
            "/" + std::to_string(device_) + " " + std::to_string(axis) + " " + command + "\n";
        out_.echoed.push_back(line);
        const bool here = fault_ != nullptr && fault_->exchange == exchanges_++;
        if (here && fault_->call == Call::WriteFile) {
            if (fault_->how == Failure::ShortWrite) pending_ += line.substr(0, line.size() - 1);
            Debug(text::kErrorSending);
            return std::nullopt;
        }
        const std::string whole = pending_ + line;
        pending_.clear();
        out_.received.push_back(whole);
        const std::string sent = whole.substr(0, whole.size() - 1);  // without its "\n"
        if (const auto answer = testing::AnswerFor(w_.answers, sent, served_[sent]++)) {
            input_ += *answer + "\r\n";
        }
        std::string got;
        for (int k = 1;; ++k) {
            const bool cut = here && fault_->call == Call::ReadFile && fault_->byte == k;
            if (cut || input_.empty()) {
                Debug(text::kErrorReceiving);
                return std::nullopt;
            }
            got += input_[0];
            input_.erase(0, 1);
            if (got.size() == 64) {
                Debug(text::kErrorReceiving);
                return std::nullopt;
            }
            if (got.back() == '\n') break;
        }
        if (got.size() < 2) {
            Debug(text::kErrorReceiving);
            return std::nullopt;
        }
        const auto reply = Decode(got.substr(0, got.size() - 2));
        if (!reply) Debug(text::kErrorDecoding);
        return reply;
    }

    const World& w_;
    const Fault* fault_;
    Outcome out_;
    std::optional<Config> file_;
    std::string path_;
    std::string port_;
    int baud_ = 0;
    int device_ = 0;
    int axisX_ = 0;
    int axisY_ = 0;
    HomeMode mode_ = HomeMode::Always;
    int exchanges_ = 0;
    std::string input_;
    std::string pending_;
    std::map<std::string, int> served_;
};

// ---- the scenarios

using Answers = Script;

// A controller that wants homing and is busy for one poll.
Answers Homing(const std::string& findrange) {
    return {{"/1 0 warnings", {"@01 0 OK IDLE -- WR"}},
            {"/1 0 tools findrange", {findrange}},
            {"/1 0 warnings clear", {"@01 0 OK BUSY -- WR"}},
            {"/1 0 ", {"@01 0 OK BUSY -- 0", "@01 0 OK IDLE -- 0"}}};
}

World OpenWorld(const std::string& baud, const std::string& home, Answers answers = Homing("")) {
    World w;
    w.config = ValidSettings({{"port/baudrate", baud}, {"MM/home on startup", home}});
    w.answers = std::move(answers);
    return w;
}

std::vector<Scenario> Scenarios() {
    std::vector<Scenario> s;
    s.push_back({"OpenAlwaysHomingBusyThenIdle",
                 OpenWorld("115200", "always", Homing("@01 0 OK BUSY WR 0"))});
    World fresh = OpenWorld("115200", "", Homing("@01 0 OK BUSY -- 0"));
    fresh.folderExists = false;
    fresh.hasFile = false;
    fresh.config.clear();
    s.push_back({"OpenIfNecessaryWithWrOnFreshMachine", fresh});
    s.push_back({"OpenNeverAt9600", OpenWorld("9600", "never", Homing("@01 0 OK BUSY WR 0"))});
    World broken = OpenWorld("115200", "never");
    broken.portBroken = true;
    s.push_back({"OpenOnPortWhoseSetUpFails", broken});
    s.push_back({"OpenWithInvalidBaudRate", OpenWorld("300", "never")});
    World race = OpenWorld("115200", "never");
    race.lockRace = true;
    s.push_back({"OpenWhileAnotherThreadCreatesTheLock", race});
    World refused = OpenWorld("19200", "never");
    refused.refuseBaud = true;
    s.push_back({"OpenAtRateThePortRefuses", refused});
    World silent = OpenWorld("115200", "always", Homing("@01 0 OK BUSY -- 0"));
    silent.answers["/1 0 "] = {""};
    s.push_back({"OpenWhileControllerFallsSilentInHoming", silent});

    s.push_back({"GetPosition",
                 OpenWorld("115200", "never", {{"/1 2 get pos", {"@01 2 OK IDLE -- 1234:5F"}}}),
                 Act::GetPosition, 0});
    s.push_back({"GetRangeWithFlaggedReply",
                 OpenWorld("115200", "never",
                           {{"/1 2 get limit.min", {"@01 2 OK IDLE WR -50"}},
                            {"/1 0 warnings clear", {"@01 0 OK IDLE -- WV"}},
                            {"/1 2 get limit.max", {"@01 2 OK IDLE -- 500"}}}),
                 Act::GetRange, 0});
    s.push_back({"SetPositionClampedAfterFlaggedLimit",
                 OpenWorld("115200", "never",
                           {{"/1 2 get limit.min", {"@01 2 OK IDLE -- 0"}},
                            {"/1 2 get limit.max", {"@01 2 OK IDLE WR 500"}},
                            {"/1 0 warnings clear", {"@01 0 OK IDLE -- WT"}},
                            {"/1 2 move abs 500", {"@01 2 OK BUSY -- 0"}},
                            {"/1 2 move abs 600", {"@01 2 OK BUSY -- 0"}}}),
                 Act::SetPosition, 0, 600.9});
    s.push_back({"Close", OpenWorld("115200", "never"), Act::Close});
    return s;
}

// Calls whose repetition after a failure would be a retry of the failed one.
bool Retriable(Call call) {
    switch (call) {
        case Call::CreateFileA:
        case Call::CreateFileW:
        case Call::GetCommState:
        case Call::SetCommState:
        case Call::SetCommTimeouts:
        case Call::WriteFile:
        case Call::GetPrivateProfileStringW:
        case Call::GetPrivateProfileIntW:
        case Call::WritePrivateProfileStringW:
        case Call::SHGetFolderPathW:
        case Call::PathAppendW:
        case Call::CreateDirectoryW:
            return true;
        default:
            return false;
    }
}

int CountInAct(const Run& run, const fake::Event& e) {
    int n = 0;
    for (std::size_t k = run.actBegin; k < run.actEnd; ++k) {
        n += run.journal[k].call == e.call && run.journal[k].detail == e.detail;
    }
    return n;
}

void CheckRun(const Scenario& s, const Run& clean, const Run& run, int i, const Fault& fault) {
    const std::size_t at = clean.actBegin + static_cast<std::size_t>(i) - 1;
    ASSERT_LT(at, run.journal.size());
    for (std::size_t k = 0; k <= at; ++k) {
        ASSERT_EQ(run.journal[k].call, clean.journal[k].call)
            << "the run left the clean path at " << k;
    }
    EXPECT_TRUE(run.journal[at].failed);

    EXPECT_EQ(Describe(Model(s.world, &fault).Predict(s)), Describe(run.outcome));

    // No line left open: a failed open holds nothing, a successful one only the line,
    // and the scenario's own CloseDriver closes everything.
    if (s.act == Act::Open) {
        EXPECT_EQ(run.openAfterAct, run.outcome.opened ? 1u : 0u);
        EXPECT_EQ(run.handleOpen, run.outcome.opened);
    }
    EXPECT_EQ(run.openAtEnd, 0u);

    // A value present in the file is never lost. A refused profile read cannot be told
    // from an absent key (the platform's read has no failure result), so that one key
    // may take its default.
    const bool readRefused =
        fault.call == Call::GetPrivateProfileIntW || fault.call == Call::GetPrivateProfileStringW;
    for (const auto& [key, value] : s.world.config) {
        if (readRefused && fault.key == key) continue;
        ASSERT_TRUE(run.outcome.file.has_value());
        const auto it = run.outcome.file->find(key);
        EXPECT_TRUE(it != run.outcome.file->end() && it->second == value) << key << " lost";
    }

    // Nothing retried: the failed call, with the same arguments, comes no more often
    // than in the clean run.
    const fake::Event& failed = run.journal[at];
    if (Retriable(failed.call)) {
        EXPECT_LE(CountInAct(run, failed), CountInAct(clean, failed))
            << "retried " << fake::CallName(failed.call) << " " << Escape(failed.detail);
    }
    EXPECT_TRUE(run.boxesWellFormed);
}

// Fails every seam call of `s`'s act in each way it can fail; returns the call sites
// where a failure was injected. With `check`, every run is checked.
std::set<std::string> InjectEverywhere(const Scenario& s, bool check, int* runs) {
    const Run clean = Execute(s);
    if (check) {
        EXPECT_EQ(Describe(Model(s.world, nullptr).Predict(s)), Describe(clean.outcome))
            << s.name << ": the clean run";
        EXPECT_EQ(clean.openAtEnd, 0u);
    }
    const int n = static_cast<int>(clean.actEnd - clean.actBegin);
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failingRuns = 0;
    std::set<std::string> sites;
    for (int i = 1; i <= n; ++i) {
        const fake::Event& e = clean.journal[clean.actBegin + static_cast<std::size_t>(i) - 1];
        for (const Failure how : ModesOf(e.call)) {
            const Fault fault = FaultAt(clean, i, how);
            sites.insert(fault.site);
            const Run run = Execute(s, i, how);
            ++*runs;
            if (!check) continue;
            SCOPED_TRACE(s.name + ": call " + std::to_string(i) + " of " + std::to_string(n) +
                         ", " + fake::CallName(e.call) + " at " + fault.site + " " + HowName(how) +
                         " (" + Escape(e.detail) + ")");
            const int failuresBefore = result->total_part_count();
            CheckRun(s, clean, run, i, fault);
            if (result->total_part_count() != failuresBefore && ++failingRuns == 3) {
                ADD_FAILURE() << s.name << ": stopped after 3 failing runs";
                return sites;
            }
        }
    }
    return sites;
}

class FaultInjection : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultInjection, EveryCallFailsInEveryWayWithTheDocumentedOutcome) {
    int runs = 0;
    InjectEverywhere(GetParam(), true, &runs);
    RecordProperty("injected_runs", runs);
    std::printf("[ fault    ] %s: %d runs with one failed call\n", GetParam().name.c_str(), runs);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultInjection, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.name; });

// The scenarios together inject a failure at every os:: call of the driver's sources.
TEST(FaultInjectionCoverage, EverySeamCallSiteOfTheDriverHasFailed) {
    const std::vector<SourceSite> sites = SeamCallSitesInSources();
    ASSERT_FALSE(sites.empty()) << "driver sources not found from " << __FILE__;
    std::set<std::string> covered;
    int runs = 0;
    for (const Scenario& s : Scenarios()) {
        const auto hit = InjectEverywhere(s, false, &runs);
        covered.insert(hit.begin(), hit.end());
    }
    std::set<std::string> known;
    int hitCount = 0;
    for (const SourceSite& site : sites) {
        known.insert(site.site);
        if (covered.count(site.site) != 0) {
            ++hitCount;
        } else {
            ADD_FAILURE() << "no failure injected at " << site.site << " (" << site.where << ")";
        }
    }
    for (const std::string& site : covered) {
        EXPECT_EQ(known.count(site), 1u)
            << "a failure was injected at " << site << ", which is not a call site in the sources";
    }
    RecordProperty("seam_call_sites", static_cast<int>(sites.size()));
    RecordProperty("seam_call_sites_covered", hitCount);
    std::printf("[ fault    ] seam call sites covered: %d of %zu (%d runs with one failed call)\n",
                hitCount, sites.size(), runs);
}

}  // namespace
}  // namespace ondak::faults
