// The worker's jobs on the settings file: the engine's reader and judgement, its writer,
// and the support report.
#include <utility>

#include "config/rules.h"
#include "hostkit/text.h"
#include "setupkit/report.h"
#include "stagesetup/texts.h"
#include "stagesetup/worker.h"

namespace stagesetup {

void JudgeSettingsFile(Result* r) {
    r->stored = setupkit::ReadStoredSettings();
    const ondak::WChar* texts[ondak::kSettingKeyCount];
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        texts[i] = r->stored.present[i] ? hostkit::U16(r->stored.text[i]) : nullptr;
    }
    r->judged = ondak::JudgeSettings(texts);
}

namespace {

std::wstring ProgramPath() {
    wchar_t path[MAX_PATH] = L"";
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

}  // namespace

void DriverWorker::ReadSettings() {
    Post([this](DriverContext&) {
        Result r;
        r.kind = ResultKind::Settings;
        JudgeSettingsFile(&r);
        r.ok = true;
        Send(std::move(r));
    });
}

void DriverWorker::CheckSetting(ondak::SettingKey key, const std::wstring& value) {
    Post([this, key, value](DriverContext&) {
        Result r;
        r.kind = ResultKind::SettingsChecked;
        r.index = static_cast<int>(key);
        r.text = value;
        setupkit::SetRequest how;
        how.check = true;
        r.outcome = setupkit::SetSettings({{key, value}}, how);
        r.ok = r.outcome.status == 0;
        Send(std::move(r));
    });
}

void DriverWorker::SaveSettings(const std::vector<setupkit::KeyValue>& values, bool allUsers,
                                int origin) {
    Post([this, values, allUsers, origin](DriverContext&) {
        Busy(text::kSaving);
        Result r;
        r.kind = ResultKind::SettingsSaved;
        r.index = origin;
        setupkit::SetRequest how;
        how.allUsers = allUsers;
        r.outcome = setupkit::SetSettings(values, how);
        r.ok = r.outcome.status == 0;
        Send(std::move(r));
        Result now;
        now.kind = ResultKind::Settings;
        JudgeSettingsFile(&now);
        now.ok = true;
        Send(std::move(now));
        Busy(L"");
    });
}

void DriverWorker::WriteReport(const std::wstring& path, const std::wstring& dllPath,
                               const std::vector<setupkit::PortResult>& lastSearch,
                               const std::vector<setupkit::ReportSection>& more) {
    Post([this, path, dllPath, lastSearch, more](DriverContext&) {
        Busy(text::kWritingReport);
        setupkit::SupportReport report;
        report.heading = hostkit::Utf8(text::kReportHeading);
        report.sections.push_back(
            setupkit::VersionsSection(hostkit::Utf8(text::kTitle), ProgramPath(), dllPath));
        report.sections.push_back(setupkit::SystemSection());
        report.sections.push_back(setupkit::StoredFileSection(
            hostkit::Utf8(text::kReportSettingsSection), setupkit::OwnSettings().path));
        report.sections.push_back(setupkit::PortsSection(setupkit::ListPorts(true)));
        if (!lastSearch.empty()) report.sections.push_back(setupkit::SearchSection(lastSearch));
        report.sections.insert(report.sections.end(), more.begin(), more.end());
        Result r;
        r.kind = ResultKind::ReportWritten;
        std::string error;
        r.ok = setupkit::WriteReport(path, report, &error);
        r.text = r.ok ? path : hostkit::Widen(error);
        Send(std::move(r));
        Busy(L"");
    });
}

}  // namespace stagesetup
