/*
 * Shows the stored settings in a list with one row per key and lets one value at a time be edited,
 * checked and saved. Requests go out through worker_ and the answers come back later to the On
 * overloads, so the window stays free in between. Create asks for the first reading; choosing a
 * row fills the edit box, a change of its text asks for a check, and only an accepted check of the
 * text still in the box enables Save. stored_ holds the last reading, and key_ is both the chosen
 * row and the number of its SettingKey.
 */
#include "stagesetup/settings_pane.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "hostkit/text.h"
#include "setupkit/machine_settings.h"
#include "setupkit/stray_keys.h"
#include "setupkit/verdicts.h"
#include "stagesetup/ids.h"
#include "stagesetup/list_view.h"
#include "stagesetup/texts.h"

namespace stagesetup {
namespace {

constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kText = SS_LEFT | SS_NOPREFIX;

// The break goes between entries, with none at the end: "a" and "b" give two rows. It is added
// only once there is some text, so empty entries at the front leave no blank rows.
std::wstring Lines(const std::vector<std::string>& lines) {
    std::wstring all;
    for (const std::string& line : lines) {
        if (!all.empty()) all += L"\n";
        all += hostkit::Widen(line);
    }
    return all;
}

}  // namespace

// In tab order: each control with its place and the function that takes its notifications.
const Control<SettingsPane> SettingsPane::kControls[] = {
    {{id::kSettingsPath, WC_STATICW, L"", kText | SS_PATHELLIPSIS, NewLine(kFill, 9)}, nullptr},
    {{id::kSettingsList, WC_LISTVIEWW, L"", kListStyle, NewLine(kFill, kFill)}, nullptr},
    {{id::kSettingsStrays, WC_STATICW, L"", kText, NewLine(kFill, kAuto)}, nullptr},
    {{id::kStrayFix, WC_BUTTONW, text::kStrayFix, kButton, NewLine(100, 14)},
     &SettingsPane::OnStrayFix},
    {{id::kValueLabel, WC_STATICW, text::kValueLabel, SS_LEFT, NewLine(28, 9)}, nullptr},
    {{id::kValueEdit, WC_EDITW, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, Next(kFill, 12)},
     &SettingsPane::OnValueEdited},
    {{id::kValueSave, WC_BUTTONW, text::kSaveValue, kButton, Next(50, 14)},
     &SettingsPane::OnValueSave},
    {{id::kSettingsReload, WC_BUTTONW, text::kReload, kButton, Next(50, 14)},
     &SettingsPane::OnReload},
    {{id::kTakeMachine, WC_BUTTONW, L"", kButton, Next(86, 14)}, &SettingsPane::OnTakeMachine},
    {{id::kValueReason, WC_STATICW, text::kChooseKey, kText, NewLine(kFill, 36)}, nullptr},
};

HWND SettingsPane::Create(HWND parent) {
    pane_ = CreatePane(parent);
    CreateControls(pane_, kControls);
    SetText(id::kTakeMachine, hostkit::Widen(setupkit::kTakeMachineLabel));
    // Both buttons start disabled: Save waits for an accepted check, Fix for a reading that finds
    // a line it can mend. The list has no rows until the answer to ReadSettings reaches
    // On(Settings).
    EnableWindow(GetDlgItem(pane_, id::kValueSave), FALSE);
    EnableWindow(GetDlgItem(pane_, id::kStrayFix), FALSE);
    worker_.ReadSettings();
    return pane_;
}

int SettingsPane::Arrange(const Metrics& m) const {
    return ArrangeControls(pane_, kControls, m);
}

void SettingsPane::Layout(const Metrics& m) {
    Arrange(m);
    SetColumns(GetDlgItem(pane_, id::kSettingsList),
               {{text::kColumnKey, 90},
                {text::kColumnStored, 70},
                {text::kColumnUsed, 70},
                {text::kColumnVerdictShort, 140}},
               m);
}

int SettingsPane::Selected() const {
    // The search starts before the first row (-1) and gives the first selected row, or -1 when
    // none is selected.
    return static_cast<int>(
        SendDlgItemMessageW(pane_, id::kSettingsList, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
}

// A negative key leaves nothing to edit, and the edit and save handlers then return at once. key_
// is set before the text, because setting the text of the edit box raises EN_CHANGE; that runs
// OnValueEdited, which asks for the check under key_.
void SettingsPane::Choose(int key) {
    const bool again = key == key_;
    key_ = key;
    valueOk_ = false;
    EnableWindow(GetDlgItem(pane_, id::kValueSave), FALSE);
    if (key < 0) return;
    // The same key with the same text again (the list read anew after a save) is not
    // judged again, so that the save's outcome stays in view.
    const std::wstring value = stored_.present[key] ? stored_.text[key] : std::wstring();
    wchar_t shown[256] = L"";
    GetDlgItemTextW(pane_, id::kValueEdit, shown, 256);
    if (!again || value != shown) SetDlgItemTextW(pane_, id::kValueEdit, value.c_str());
}

bool SettingsPane::OnNotify(const NMHDR* header) {
    if (header->idFrom != static_cast<UINT_PTR>(id::kSettingsList)) return false;
    // The row that loses the selection sends this code too, but without LVIS_SELECTED in its new
    // state. A selection made by the program, as at the end of On(Settings), also arrives here and
    // runs Choose.
    if (header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
        if ((change->uNewState & LVIS_SELECTED) != 0) Choose(change->iItem);
    }
    return true;
}

bool SettingsPane::OnCommand(int id, int code) {
    return Notify(*this, kControls, id, code);
}

void SettingsPane::OnValueEdited(int code) {
    if (code != EN_CHANGE || key_ < 0) return;
    wchar_t value[256] = L"";
    GetDlgItemTextW(pane_, id::kValueEdit, value, 256);
    // The old verdict falls with the first changed character, so Save stays off until the answer
    // for the new text has come.
    valueOk_ = false;
    EnableWindow(GetDlgItem(pane_, id::kValueSave), FALSE);
    worker_.CheckSetting(static_cast<ondak::SettingKey>(key_), value);
}

void SettingsPane::OnValueSave(int code) {
    // While valueOk_ is set, the box still holds the text that was accepted, since an edit would
    // have cleared the flag in OnValueEdited.
    if (code != BN_CLICKED || key_ < 0 || !valueOk_) return;
    wchar_t value[256] = L"";
    GetDlgItemTextW(pane_, id::kValueEdit, value, 256);
    worker_.SaveSettings({{static_cast<ondak::SettingKey>(key_), value}}, false, kSettingsPane);
}

void SettingsPane::OnStrayFix(int code) {
    // fixKey_ and fixValue_ count only while hasFix_ is set; the latest reading decides all three.
    if (code == BN_CLICKED && hasFix_) {
        worker_.SaveSettings({{fixKey_, fixValue_}}, false, kSettingsPane);
    }
}

void SettingsPane::OnReload(int code) {
    if (code == BN_CLICKED) worker_.ReadSettings();
}

void SettingsPane::OnTakeMachine(int code) {
    if (code == BN_CLICKED) worker_.TakeMachineSettings(kSettingsPane);
}

void SettingsPane::On(const result::Settings& r) {
    // Replaced before the list is touched: selecting the row again below runs Choose, which
    // compares the edit box with stored_.
    stored_ = r.stored;
    std::wstring path =
        r.stored.path.empty() ? text::kSettingsNoFolder : text::kSettingsFile + r.stored.path;
    if (!r.stored.path.empty() && !r.stored.exists) path += text::kSettingsNoFile;
    SetText(id::kSettingsPath, path);
    std::vector<std::vector<std::wstring>> rows;
    // Rows are added in the order of the key numbers, because the edit and save handlers cast the
    // row's index straight to a SettingKey. Sorting or skipping rows here would make them check
    // and save another key.
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        const ondak::KeyJudgement& j = r.judged.keys[i];
        const auto key = static_cast<ondak::SettingKey>(i);
        const std::wstring stored = r.stored.present[i] ? r.stored.text[i] : text::kAbsent;
        std::wstring used =
            j.reached ? hostkit::Widen(setupkit::UsedValue(j)) : std::wstring(text::kNotReached);
        std::string verdict = setupkit::ShortVerdict(j, r.stored.text[i]);
        rows.push_back({hostkit::Widen(setupkit::KeyLabel(key)), stored, used,
                        verdict.empty() ? text::kVerdictOk : hostkit::Widen(verdict)});
    }
    // Noted before SetRows and put back after it, so that the user's row stays chosen when the
    // file is read again.
    const int selected = Selected();
    SetRows(GetDlgItem(pane_, id::kSettingsList), rows);
    FitColumns(GetDlgItem(pane_, id::kSettingsList), 0, 4);
    if (selected >= 0) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendDlgItemMessageW(pane_, id::kSettingsList, LVM_SETITEMSTATE, selected,
                            reinterpret_cast<LPARAM>(&item));
    }
    // The machine settings not yet received (or not taken) first, in one line.
    std::vector<std::string> strays;
    if (!r.machineNote.empty()) strays.push_back(r.machineNote);
    // The fix-it: the first misspelled line that a write of its key renames or removes.
    hasFix_ = false;
    // The loop variable must stay a reference: MisspellingOf returns a pointer that is compared
    // with the address of this element, and the address of a copy would not match.
    for (const setupkit::StrayKey& stray : r.stored.strays) {
        const int k = static_cast<int>(stray.meant);
        if (setupkit::MisspellingOf(r.stored.strays, stray.meant) == &stray &&
            setupkit::StrayFix(stray, r.stored.present[k], r.stored.text[k], &fixKey_,
                               &fixValue_)) {
            hasFix_ = true;
            break;
        }
    }
    EnableWindow(GetDlgItem(pane_, id::kStrayFix), hasFix_);
    for (const setupkit::StrayKey& stray : r.stored.strays) {
        const bool meantPresent = r.stored.present[static_cast<int>(stray.meant)];
        for (const std::string& line : setupkit::StrayLines(stray, meantPresent)) {
            strays.push_back(line);
        }
    }
    for (const std::string& line :
         setupkit::WriteBackLines(r.judged, r.stored.exists, r.stored.rewrite)) {
        strays.push_back(line);
    }
    SetText(id::kSettingsStrays, Lines(strays));
}

void SettingsPane::On(const result::SettingsChecked& r) {
    wchar_t value[256] = L"";
    GetDlgItemTextW(pane_, id::kValueEdit, value, 256);
    // Answers can lag behind the typing. If 1 is typed and then 12, the answer for 1 finds 12 in
    // the box and is dropped; otherwise it would enable Save for a text that has not been judged.
    if (static_cast<int>(r.key) != key_ || r.value != value) return;  // an older check
    valueOk_ = r.ok;
    EnableWindow(GetDlgItem(pane_, id::kValueSave), r.ok);
    SetText(id::kValueReason, r.ok ? text::kValueAccepted : Lines(r.outcome.errors));
}

void SettingsPane::On(const result::SettingsSaved& r) {
    std::vector<std::string> all = r.outcome.lines;
    all.insert(all.end(), r.outcome.errors.begin(), r.outcome.errors.end());
    SetText(id::kValueReason, Lines(all));
    // The save uses up the verdict whether it succeeded or failed, so the value has to pass a new
    // check before it can be saved again.
    valueOk_ = false;
    EnableWindow(GetDlgItem(pane_, id::kValueSave), FALSE);
}

}  // namespace stagesetup
