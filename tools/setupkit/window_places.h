// The places of the window face (Ondak Stage Setup) that the engine's remedies point to:
// its tabs and the buttons they name, as the window labels them (with the keyboard
// accelerator's "&"). The window takes its labels from here (stagesetup/texts.h), so a
// remedy and the label it names cannot drift apart. No platform call here.
#pragma once

#include <string>

namespace setupkit::window {

// The tabs, in their order.
inline constexpr wchar_t kPortsTab[] = L"Ports";
inline constexpr wchar_t kFindTab[] = L"Find controller";
inline constexpr wchar_t kSettingsTab[] = L"Settings";
inline constexpr wchar_t kStageTab[] = L"Connect / Stage";
inline constexpr wchar_t kReportTab[] = L"Report";
inline constexpr wchar_t kDriverLogTab[] = L"Driver log";

// The Find controller tab's button that stores the controller found.
inline constexpr wchar_t kSaveFoundButton[] = L"&Save";
// The buttons of the Connect / Stage tab that remedies name.
inline constexpr wchar_t kConnectButton[] = L"&Connect";
inline constexpr wchar_t kDisconnectButton[] = L"D&isconnect";
inline constexpr wchar_t kReconnectButton[] = L"&Reconnect";

// A label as a sentence names it (UTF-8, without the accelerator's "&"; "&&" is one "&").
std::string Named(const wchar_t* label);
// "the Ports tab".
std::string TabNamed(const wchar_t* tab);

}  // namespace setupkit::window
