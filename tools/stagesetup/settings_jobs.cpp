// The worker's jobs on the settings file: the engine's reader and judgement, its writer,
// and the support report.
#include <utility>

#include "config/rules.h"
#include "hostkit/text.h"
#include "setupkit/machine_flow.h"
#include "setupkit/report.h"
#include "stagesetup/texts.h"
#include "stagesetup/worker.h"

namespace stagesetup {

// The verdicts and the machine note both come from the one read in r.stored, so the parts of the
// result agree with each other even if the file changes meanwhile.
result::Settings JudgeSettingsFile() {
    result::Settings r;
    r.stored = setupkit::ReadStoredSettings();
    r.judged = setupkit::JudgeStored(r.stored);
    r.machineNote = setupkit::MachineReminder(setupkit::RegistryStore(), r.stored);
    return r;
}

void DriverWorker::ReadSettings() {
    Post([this](DriverContext&) { Send(JudgeSettingsFile()); });
}

// Key and value go back with the outcome, so the receiver can tell which typed text was judged.
// Unlike the saves, it doesn't send the file's judgement afterwards.
void DriverWorker::CheckSetting(ondak::SettingKey key, const std::wstring& value) {
    Post([this, key, value](DriverContext&) {
        result::SettingsChecked r;
        r.key = key;
        r.value = value;
        setupkit::SetRequest how;
        how.check = true;
        how.face = setupkit::Face::Window;
        r.outcome = setupkit::SetSettings({{key, value}}, how);
        r.ok = r.outcome.status == 0;
        Send(std::move(r));
    });
}

void DriverWorker::SaveSettings(const std::vector<setupkit::KeyValue>& values, bool allUsers,
                                int origin) {
    // The values are captured as copies because the job runs later on the worker, when the
    // caller's vector may be gone.
    Post([this, values, allUsers, origin](DriverContext&) {
        const BusyScope busy(*this, text::kSaving);
        result::SettingsSaved r;
        // Handed back unchanged, so the receiver can tell which request this outcome answers.
        r.origin = origin;
        setupkit::SetRequest how;
        how.allUsers = allUsers;
        how.face = setupkit::Face::Window;
        r.outcome = setupkit::SetSettings(values, how);
        r.ok = r.outcome.status == 0;
        Send(std::move(r));
        // Sent after a failed save too, so the panes show what is stored now and not what was
        // asked for. The outcome goes first.
        Send(JudgeSettingsFile());
    });
}

// Answers with the same two results as SaveSettings, in the same order, so the receivers need no
// separate case.
void DriverWorker::TakeMachineSettings(int origin) {
    Post([this, origin](DriverContext&) {
        const BusyScope busy(*this, text::kSaving);
        result::SettingsSaved r;
        r.origin = origin;
        r.outcome = setupkit::ApplyMachineSettings(setupkit::RegistryStore(), false,
                                                   setupkit::Face::Window);
        r.ok = r.outcome.status == 0;
        Send(std::move(r));
        Send(JudgeSettingsFile());
    });
}

void DriverWorker::WriteReport(const std::wstring& path, const std::wstring& dllPath,
                               const std::vector<setupkit::PortResult>& lastSearch,
                               const setupkit::SessionRecord& session,
                               const std::vector<setupkit::ReportSection>& more) {
    // Copies again: the report describes the state at the moment of the request, whatever the
    // window does to its state while the job waits or runs.
    Post([this, path, dllPath, lastSearch, session, more](DriverContext&) {
        const BusyScope busy(*this, text::kWritingReport);
        setupkit::SupportReport report;
        report.heading = hostkit::Utf8(text::kReportHeading);
        // The sections are added in this order, the session's own first.
        for (const setupkit::SessionSection& s :
             setupkit::SessionSections(session, setupkit::ReportStamp())) {
            report.sections.push_back({s.title, s.lines});
        }
        report.sections.push_back(setupkit::VersionsSection(hostkit::Utf8(text::kTitle),
                                                            hostkit::ProgramPath(), dllPath));
        report.sections.push_back(setupkit::SystemSection());
        report.sections.push_back(setupkit::InstallAccessSection(dllPath));
        report.sections.push_back(setupkit::StoredFileSection(
            hostkit::Utf8(text::kReportSettingsSection), setupkit::OwnSettings().path));
        // The ports are listed afresh for the report, whereas lastSearch holds the verdicts the
        // window already had.
        report.sections.push_back(setupkit::PortsSection(setupkit::ListPorts(true)));
        // Without search results the section is left out, not added empty.
        if (!lastSearch.empty()) report.sections.push_back(setupkit::SearchSection(lastSearch));
        // The caller's sections come last, in its order: from the Report pane, the Driver log and
        // then the self-test, each only if there is one.
        report.sections.insert(report.sections.end(), more.begin(), more.end());
        result::ReportWritten r;
        std::string error;
        r.ok = setupkit::WriteReport(path, report, &error);
        // The text is the file's path on success and the error otherwise, so it has to be read
        // together with ok.
        r.text = r.ok ? path : hostkit::Widen(error);
        Send(std::move(r));
    });
}

}  // namespace stagesetup
