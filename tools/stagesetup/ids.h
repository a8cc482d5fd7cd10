// The ids of the window's controls. The automation of the Wine tests finds the controls by
// these numbers (tests/window/windowkit.py reads them from this file), so each is stable.
#pragma once

namespace stagesetup::id {

// The frame.
inline constexpr int kDriverLabel = 100;
// The edit is created with ES_READONLY, so the path shown changes through MainWindow::OnCreate and
// Browse, which write it together with AppState::driverPath and then ask the worker to load that
// file.
inline constexpr int kDriverPath = 101;
inline constexpr int kDriverBrowse = 102;
inline constexpr int kDriverState = 103;
// The tab control is not a row of kFrame: MainWindow::OnCreate makes it by hand, and Layout sizes
// it from the client area left over, not from dialog units.
inline constexpr int kTabs = 104;
inline constexpr int kStatusBar = 105;

// Connect / Stage.
inline constexpr int kConnect = 200;
inline constexpr int kDisconnect = 201;
inline constexpr int kConnectionState = 202;
inline constexpr int kPositionGroup = 203;
inline constexpr int kLabelX = 204;
inline constexpr int kPositionX = 205;
inline constexpr int kRangeX = 206;
inline constexpr int kLabelY = 207;
inline constexpr int kPositionY = 208;
inline constexpr int kRangeY = 209;
inline constexpr int kTravelPicture = 210;
inline constexpr int kMoveGroup = 211;
inline constexpr int kGoToXLabel = 212;
inline constexpr int kGoToX = 213;
inline constexpr int kGoToYLabel = 214;
inline constexpr int kGoToY = 215;
inline constexpr int kGoTo = 216;
inline constexpr int kGoToTarget = 217;
inline constexpr int kStepLabel = 218;
inline constexpr int kStepSize = 219;
inline constexpr int kStepMinusX = 220;
inline constexpr int kStepPlusX = 221;
inline constexpr int kStepMinusY = 222;
inline constexpr int kStepPlusY = 223;
inline constexpr int kDiagnosisGroup = 224;
inline constexpr int kDiagnosisHeadline = 225;
inline constexpr int kDiagnosisDetail = 226;
inline constexpr int kDiagnosisFix = 227;
inline constexpr int kDriverBoxes = 228;
inline constexpr int kStop = 229;
inline constexpr int kStepUnits = 230;
inline constexpr int kSelfTest = 231;

// Ports.
inline constexpr int kPortsIntro = 300;
inline constexpr int kPortList = 301;
inline constexpr int kPortsRefresh = 302;
inline constexpr int kPortsSummary = 303;

// Find controller.
inline constexpr int kFindIntro = 400;
inline constexpr int kFind = 401;
inline constexpr int kFindCancel = 402;
inline constexpr int kFindProgress = 403;
inline constexpr int kFindStatus = 404;
inline constexpr int kVerdictList = 405;
inline constexpr int kFoundLabel = 406;
inline constexpr int kFoundSettings = 407;
inline constexpr int kSave = 408;
inline constexpr int kSaveAllUsers = 409;
inline constexpr int kSaveResult = 410;
inline constexpr int kFoundList = 411;

// Settings.
inline constexpr int kSettingsPath = 500;
inline constexpr int kSettingsList = 501;
inline constexpr int kSettingsStrays = 502;
inline constexpr int kValueLabel = 503;
inline constexpr int kValueEdit = 504;
inline constexpr int kValueSave = 505;
inline constexpr int kValueReason = 506;
inline constexpr int kSettingsReload = 507;
inline constexpr int kTakeMachine = 508;
inline constexpr int kStrayFix = 509;

// Report.
inline constexpr int kReportIntro = 600;
inline constexpr int kSaveReport = 601;
inline constexpr int kReportResult = 602;
inline constexpr int kInstallAccess = 603;

// Driver log.
inline constexpr int kLogIntro = 700;
inline constexpr int kLogStart = 701;
inline constexpr int kLogPause = 702;
inline constexpr int kLogClear = 703;
inline constexpr int kLogCopy = 704;
inline constexpr int kLogSaveAs = 705;
inline constexpr int kLogAll = 706;
inline constexpr int kLogLines = 707;
inline constexpr int kLogPrograms = 708;
inline constexpr int kLogState = 709;

}  // namespace stagesetup::id
