// stagecheck report [FILE] [--detect] [--open] [--selftest] [--trace SECONDS]: one
// plain-text file for support (setupkit/report.h), by default in the user's Documents
// folder: stagecheck's and the DLL's versions, paths and SHA-256, Windows, whether ordinary
// users can change the driver's folder or files, the settings file as stored and as the
// driver reads it, the ports, with --detect a search's verdicts, with --open an open of the
// driver (asking before a homing, as open does) with every line sent and received,
// time-stamped, and the driver's boxes and debug output, with --selftest the stage
// self-test (asked first, as selftest asks: the only part that moves the stage), and with
// --trace SECONDS the debug output of every program with Ondak.dll loaded (MetaMorph) for
// that long, as stagecheck trace shows it. Otherwise it moves nothing, homes nothing
// unasked and writes nothing but FILE: an open that would make the driver write its
// defaults into the settings file is not made.
#include <algorithm>
#include <string>
#include <vector>

#include "config/judge.h"
#include "hostkit/hostkit.h"
#include "hostkit/text.h"
#include "hostkit/win.h"
#include "ondak/version.h"
#include "setupkit/debug_trace.h"
#include "setupkit/ports.h"
#include "setupkit/report.h"
#include "setupkit/selftest.h"
#include "setupkit/settings_file.h"
#include "stagecheck/commands.h"
#include "stagecheck/config_commands.h"
#include "stagecheck/console.h"
#include "stagecheck/detect.h"
#include "stagecheck/diagnosis.h"
#include "stagecheck/exit_status.h"
#include "stagecheck/interrupt.h"

namespace stagecheck {
namespace {

bool CheckReportArgs(const std::vector<std::wstring>& args, std::string* problem) {
    if (args.size() <= 1) return true;
    *problem = "report takes one file name at most";
    return false;
}

// Why the driver's open would write into the settings file (its defaults for a missing
// file or key, or over a value that reads as 0), or empty when it writes nothing.
std::string OpenWouldWrite(const setupkit::StoredSettings& stored) {
    if (stored.path.empty()) return "the settings folder is not available";
    if (!stored.exists) return "there is no settings file: the driver would create it";
    const ondak::SettingsJudgement j = setupkit::JudgeStored(stored);
    for (const ondak::KeyJudgement& k : j.keys) {
        if (k.reached && k.missing != ondak::Missing::No) {
            return setupkit::KeyLabel(k.key) +
                   " is missing or reads as 0: the driver would write its default";
        }
    }
    return "";
}

// The lines a part of the report printed, captured as it runs.
setupkit::ReportSection Captured(const std::string& title, std::vector<std::string>* lines) {
    setupkit::ReportSection s;
    s.title = title;
    s.lines.swap(*lines);
    return s;
}

void RecordLine(const std::string& line) {
    CaptureOnly("[line] " + line);
}

// --trace SECONDS: the debug output of the programs with Ondak.dll loaded (MetaMorph, while
// the technician reproduces the fault there), collected for that long or until Ctrl+C.
setupkit::ReportSection TraceFor(double seconds, int* status) {
    const std::string title = "Debug output of the programs with Ondak.dll loaded (" +
                              Seconds(seconds) + ", stagecheck trace)";
    std::vector<setupkit::TraceLine> lines;  // filled on the trace's thread until Stop
    setupkit::DebugTrace trace(false);
    const setupkit::TraceStartResult started =
        trace.Start([&lines](const setupkit::TraceLine& l) { lines.push_back(l); });
    if (started.outcome != setupkit::TraceStart::Started) {
        const std::string why =
            started.outcome == setupkit::TraceStart::Taken
                ? std::string(setupkit::kTraceTaken)
                : "the debug output cannot be collected: " + WindowsError(started.error);
        Err(why);
        if (*status == kExitOk) *status = kExitNotCollected;
        return {title, {"not collected: " + why}};
    }
    Say("collecting the driver's debug output for " + Seconds(seconds) +
        ": reproduce the fault in MetaMorph now (Ctrl+C ends it early)");
    const auto start = Clock::now();
    for (double left = seconds; left > 0 && !Interrupted(); left = seconds - Since(start)) {
        Pause(static_cast<unsigned long>(std::min(left * 1000.0, 100.0)) + 1);
    }
    trace.Stop();
    const setupkit::TraceCounts counts = trace.Counts();
    Say(setupkit::TraceSummary(counts, false));
    return setupkit::TraceSection(title, lines, counts, false);
}

int RunReport(const Options& o, Session& s) {
    const std::wstring path = o.args.empty() ? setupkit::DefaultReportName() : o.args[0];
    const std::wstring dll = DllPath(o);
    setupkit::SupportReport report;
    report.heading =
        std::string("Ondak stage support report, made by stagecheck ") + ONDAK_VERSION_TEXT;
    report.sections.push_back(setupkit::VersionsSection("stagecheck", hostkit::ProgramPath(), dll));
    report.sections.push_back(setupkit::SystemSection());
    report.sections.push_back(setupkit::InstallAccessSection(dll));
    const setupkit::StoredSettings stored = setupkit::ReadStoredSettings();
    report.sections.push_back(setupkit::StoredFileSection("Settings file as stored", stored.path));

    std::vector<std::string> lines;
    CaptureLines(&lines);
    ShowSettingsVerdicts(false);
    CaptureLines(nullptr);
    report.sections.push_back(Captured("Settings as the driver reads them", &lines));
    report.sections.push_back(setupkit::PortsSection(setupkit::ListPorts(true)));

    int status = kExitOk;
    if (o.detect) {
        Options search = o;
        search.write = false;
        bool written = false;
        CaptureLines(&lines);
        const int found = RunDetect(search, &written);
        CaptureLines(nullptr);
        report.sections.push_back(Captured("Search (stagecheck detect)", &lines));
        if (found != kExitOk) status = found;
    }
    if (o.open) {
        const std::string why = OpenWouldWrite(stored);
        CaptureLines(&lines);
        if (!why.empty()) {
            Err("not opened for the report: " + why +
                " (the report writes nothing but its own file; \"stagecheck open\" does it)");
            status = kExitFailed;
        } else if (!LoadAndWatch(o, s)) {
            status = kExitNoDll;
        } else {
            setupkit::ProbePort::SetObserver(RecordLine);
            setupkit::LineRecorder recorder;
            if (!recorder.Start(s.driver.module, RecordLine)) {
                Say("note: the driver's serial reads and writes cannot be recorded");
            }
            const int opened = kOpenCommand.run(o, s);
            recorder.Stop();
            setupkit::ProbePort::SetObserver(nullptr);
            hostkit::UnloadDriver(&s.driver);
            if (opened != kExitOk) status = opened;
        }
        CaptureLines(nullptr);
        report.sections.push_back(
            Captured("Open (stagecheck open: every line sent and received, the driver's boxes "
                     "and debug output)",
                     &lines));
    }
    // The self-test moves the stage: only on request, and asked as selftest asks.
    if (o.selfTest) {
        const std::string why = OpenWouldWrite(stored);
        Session test;
        test.command = kSelfTestCommand.name;
        CaptureLines(&lines);
        if (!why.empty()) {
            Err("no self-test for the report: " + why +
                " (the report writes nothing but its own file; \"stagecheck open\" does it)");
            status = kExitFailed;
        } else if (!LoadAndWatch(o, test)) {
            status = kExitNoDll;
        } else {
            const int tested = kSelfTestCommand.run(o, test);
            hostkit::UnloadDriver(&test.driver);
            if (tested != kExitOk) status = tested;
        }
        CaptureLines(nullptr);
        report.sections.push_back(Captured(std::string(setupkit::kSelfTestSection) +
                                               " (stagecheck selftest: the moves, "
                                               "their figures and the verdict)",
                                           &lines));
    }

    if (o.traceSeconds > 0) report.sections.push_back(TraceFor(o.traceSeconds, &status));

    std::string error;
    if (!setupkit::WriteReport(path, report, &error)) {
        Err(error + ": no report written");
        return kExitNotWritten;
    }
    Result("report written to " + hostkit::Utf8(path));
    return status;
}

}  // namespace

extern const Command kReportCommand = {
    "report",
    kOptDriver | kOptDetect | kOptOpen | kOptPort | kOptFirst | kOptBaud | kOptDevice |
        kOptSelfTest | kOptSquare | kOptTolerance,
    false,
    CheckReportArgs,
    RunReport,
    {
        {"report [FILE]",
         "a file for support (in Documents unless FILE is given); --detect adds a search, "
         "--open an open's every line, --trace S a trace of S seconds"},
    }};

}  // namespace stagecheck
