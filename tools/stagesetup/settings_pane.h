// The Settings pane: each key of the settings file with its stored text, the value the
// driver will use and the verdict, from the engine's reader and judgement; a value edited
// below the list is checked by the engine's writer as it is typed (a value the driver would
// reject cannot be saved, the reason stands next to it) and saved through it; keys and
// sections the driver does not read are named.
#pragma once

#include "setupkit/settings_file.h"
#include "stagesetup/pane.h"

namespace stagesetup {

class SettingsPane : public PaneBase {
  public:
    using PaneBase::PaneBase;
    HWND Create(HWND parent) override;
    int Arrange(const Metrics& m) const override;
    void Layout(const Metrics& m) override;
    bool OnCommand(int id, int code) override;
    bool OnNotify(const NMHDR* header) override;
    void On(const result::Settings& r) override;
    void On(const result::SettingsChecked& r) override;
    void On(const result::SettingsSaved& r) override;

  private:
    static const Control<SettingsPane> kControls[];
    void OnValueEdited(int code);
    void OnValueSave(int code);
    void OnStrayFix(int code);
    void OnReload(int code);
    void OnTakeMachine(int code);

    int Selected() const;
    void Choose(int key);

    setupkit::StoredSettings stored_;
    int key_ = -1;  // the key being edited
    bool valueOk_ = false;
    // The fix-it of a misspelled line (the Fix button): the write that renames or removes it.
    bool hasFix_ = false;
    ondak::SettingKey fixKey_ = ondak::SettingKey::PortName;
    std::wstring fixValue_;
};

}  // namespace stagesetup
