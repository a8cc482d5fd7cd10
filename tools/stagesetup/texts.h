// Every text that Ondak Stage Setup shows of its own: captions, labels, questions and
// states. The driver's texts stay in common/texts.h, the set-up engine's in its own place;
// the window only lays them out.
#pragma once

#include "setupkit/window_places.h"

namespace stagesetup::text {

// The window.
inline constexpr wchar_t kTitle[] = L"Ondak Stage Setup";
// The ampersand marks the Alt key of the caption, here Alt+D. On a label it moves the focus to the
// control after it in the tab order, so the label must come directly before its field. Controls
// visible together need different letters.
inline constexpr wchar_t kDriverLabel[] = L"&Driver:";
inline constexpr wchar_t kBrowse[] = L"&Browse...";
inline constexpr wchar_t kChooseDriver[] = L"Choose Ondak.dll";
// Pairs of a label and its pattern, each ended by a NUL. The literal's own terminator supplies the
// second NUL that ends the list. Pass the array itself: a copy made as an ordinary C string would
// stop after the first label.
inline constexpr wchar_t kDriverFilter[] =
    L"Ondak driver (Ondak.dll)\0Ondak.dll\0Libraries (*.dll)\0*.dll\0";
inline constexpr wchar_t kDriverLoaded[] = L"loaded";
// Ends in a space because the reason is appended directly; the same holds for the other texts that
// end in a colon and a space.
inline constexpr wchar_t kDriverNotLoaded[] = L"not loaded: ";
inline constexpr wchar_t kDriverMissingExports[] = L"not usable: exports missing: ";

// The tabs, in their order (the engine's remedies name them: setupkit/window_places.h).
inline constexpr const auto& kTabPorts = setupkit::window::kPortsTab;
// A reference to the text in window_places.h, not a copy, so the caption of a tab and a remedy
// that names the tab cannot drift apart. Rename a tab there, not here.
inline constexpr const auto& kTabFind = setupkit::window::kFindTab;
inline constexpr const auto& kTabSettings = setupkit::window::kSettingsTab;
inline constexpr const auto& kTabStage = setupkit::window::kStageTab;
inline constexpr const auto& kTabReport = setupkit::window::kReportTab;
inline constexpr const auto& kTabDriverLog = setupkit::window::kDriverLogTab;

// Activity, in the status bar.
inline constexpr wchar_t kIdle[] = L"Ready";
inline constexpr wchar_t kLoading[] = L"Loading the driver...";
inline constexpr wchar_t kConnecting[] = L"Opening the driver...";
inline constexpr wchar_t kDisconnecting[] = L"Closing the driver...";
inline constexpr wchar_t kReadingRanges[] = L"Reading the travel ranges...";
inline constexpr wchar_t kMoving[] = L"Sending the move...";
inline constexpr wchar_t kSelfTesting[] = L"Testing the stage: moving it and reading it back...";
// Describes a stop as a read of the positions followed by a move to them, not as a halt command.
// The wording has to follow the stop sequence if that changes.
inline constexpr wchar_t kStopping[] = L"Stopping: reading the positions and sending them...";
inline constexpr wchar_t kCheckingLine[] = L"Looking at the line before the open...";
inline constexpr wchar_t kAskingDevices[] = L"Asking the other device numbers...";
inline constexpr wchar_t kListingAxes[] = L"Listing the controller's axes...";
inline constexpr wchar_t kListingPorts[] = L"Looking at the serial ports...";
inline constexpr wchar_t kSearching[] = L"Searching every port for the controller...";
inline constexpr wchar_t kSaving[] = L"Writing the settings...";
inline constexpr wchar_t kWritingReport[] = L"Writing the support report...";

// Ports.
inline constexpr wchar_t kRefresh[] = L"&Refresh";
inline constexpr wchar_t kPortsIntro[] =
    L"The serial ports of this PC. Nothing is sent to them: each is opened for a moment to "
    L"see whether it can be used.";
inline constexpr wchar_t kColumnPort[] = L"Port";
inline constexpr wchar_t kColumnState[] = L"State";
inline constexpr wchar_t kColumnName[] = L"Name";
inline constexpr wchar_t kColumnDevice[] = L"Device";
inline constexpr wchar_t kNoPorts[] = L"No serial port found on this PC.";
// One port has its own text because kPortsCount would read "1 serial ports."; no port at all is
// covered by kNoPorts.
inline constexpr wchar_t kPortsCountOne[] = L"1 serial port.";
inline constexpr wchar_t kPortsCount[] = L"%d serial ports.";

// Find controller.
inline constexpr wchar_t kFind[] = L"&Find controller";
inline constexpr wchar_t kCancel[] = L"Cancel";
inline constexpr wchar_t kFindIntro[] =
    L"Searches every free port at once, at every rate and device number. Only harmless "
    L"queries are sent: nothing moves.";
// A serial port can be open in only one place at a time under Windows, so a search cannot query
// the port that the connected driver holds.
inline constexpr wchar_t kFindNotWhileConnected[] =
    L"Disconnect first: the driver holds the port while it is connected.";
inline constexpr wchar_t kColumnVerdict[] = L"What it holds";
inline constexpr wchar_t kFoundLabel[] = L"Found:";
inline constexpr wchar_t kNothingFound[] = L"No controller found.";
inline constexpr wchar_t kColumnController[] = L"Controller";
inline constexpr wchar_t kFoundPick[] =
    L"Pick the controller to save: select its row in the Found list, then Save again.";
inline constexpr wchar_t kFoundPickCaption[] = L"Which controller?";
// Takes four ints, then two doubles, in this order: queries, ports done, ports in all, controllers
// found, seconds so far, the limit. 120, 2, 5, 1, 3.5 and 20.0 give "120 queries, 2 of 5 ports
// done, 1 found, 3.5 s (at most 20.0 s)".
inline constexpr wchar_t kSearchProgress[] =
    L"%d queries, %d of %d ports done, %d found, %.1f s (at most %.1f s)";
// %ls is a wide string whichever printf function formats it, and the rate is unsigned. COM3, 9600,
// 1, 1 and 2 give "COM3 at 9600 baud, device 1, axes X 1 and Y 2".
inline constexpr wchar_t kFoundSettings[] = L"%ls at %u baud, device %d, axes X %d and Y %d";
inline constexpr const auto& kSave = setupkit::window::kSaveFoundButton;
inline constexpr wchar_t kSaveAllUsers[] = L"Save for &all users of this PC";

// Connect / Stage.
inline constexpr const auto& kConnect = setupkit::window::kConnectButton;
inline constexpr const auto& kDisconnect = setupkit::window::kDisconnectButton;
inline constexpr wchar_t kNotConnected[] = L"Not connected";
inline constexpr wchar_t kConnectingState[] = L"Connecting...";
inline constexpr wchar_t kConnectedTo[] = L"Connected";
inline constexpr const auto& kReconnect = setupkit::window::kReconnectButton;
inline constexpr wchar_t kConnectionLost[] = L"Not connected: connection lost on %ls";
// The word Reconnect is written out here, while the button's caption comes from window_places.h. A
// change of that caption has to be repeated in this text.
inline constexpr wchar_t kAnswersAgain[] =
    L"Not connected: connection lost on %ls; the controller answers again: Reconnect";
inline constexpr wchar_t kMovingCaption[] = L"The stage is moving";
// The consequence stands before the question because the move outlives the connection. This and
// kCloseWhileMoving hold only as long as neither action sends a stop.
inline constexpr wchar_t kDisconnectWhileMoving[] =
    L"The stage is still moving. Disconnecting does not stop it: it goes on to its target.\n\n"
    L"Disconnect anyway?";
inline constexpr wchar_t kCloseWhileMoving[] =
    L"The stage is still moving. Closing this window does not stop it: it goes on to its "
    L"target.\n\nClose anyway?";
inline constexpr wchar_t kCoarseHint[] = L"Shift: %d times";
inline constexpr wchar_t kSelfTest[] = L"&Test the stage";
inline constexpr wchar_t kSelfTestCaption[] = L"Test the stage?";
// The explanation goes in as an argument, not as part of the format, so a percent sign in it is
// shown as it is. The question stays last, next to the buttons.
inline constexpr wchar_t kSelfTestQuestion[] = L"%ls\n\nMove the stage now?";
inline constexpr wchar_t kTryMoveAgain[] = L"&Try a move again";
inline constexpr wchar_t kConnectFailed[] = L"The driver did not open";
// Kept apart from kConnectFailed: an open that ends because the homing was not confirmed is the
// user's decision, not a failure of the driver.
inline constexpr wchar_t kNotConfirmed[] = L"Not connected: the homing was not confirmed";
inline constexpr wchar_t kPositionGroup[] = L"Position (controller units)";
inline constexpr wchar_t kAxisX[] = L"X:";
inline constexpr wchar_t kAxisY[] = L"Y:";
inline constexpr wchar_t kTravel[] = L"travel";
inline constexpr wchar_t kNoValue[] = L"-";
inline constexpr wchar_t kNotRead[] = L"not read";
// Two dots rather than a dash, since a limit can be negative: "-500 .. 500" cannot be misread.
inline constexpr wchar_t kRangeSeparator[] = L" .. ";
// Mentions the arrow keys because the picture takes the keyboard focus and turns them into step
// requests to its parent (kStepLeft to kStepUp in travel_view.h).
inline constexpr wchar_t kPictureName[] = L"Travel area (arrow keys step the stage)";
inline constexpr wchar_t kMoveGroup[] = L"Move";
inline constexpr wchar_t kGoToX[] = L"Go to &X:";
inline constexpr wchar_t kGoToY[] = L"&Y:";
inline constexpr wchar_t kGoTo[] = L"&Go to";
inline constexpr wchar_t kStepSize[] = L"Step si&ze:";
inline constexpr wchar_t kStepMinusX[] = L"-X";
inline constexpr wchar_t kStepPlusX[] = L"+X";
inline constexpr wchar_t kStepMinusY[] = L"-Y";
inline constexpr wchar_t kStepPlusY[] = L"+Y";
// Text, not a number. With a travel of 300 units a quarter is 75, so even this default is a large
// step in the sense of kBigStepQuestion; from 400 units up it is not.
inline constexpr wchar_t kDefaultStep[] = L"100";
// An empty field is a valid choice, not an error, and differs from a typed 0, which is a target.
// That is why StagePane::ReadTarget has a separate output for whether a target was given.
inline constexpr wchar_t kTargetNone[] = L"Type a target for X or Y (empty: that axis stays).";
inline constexpr wchar_t kTargetNotNumber[] = L"not a number";
inline constexpr wchar_t kTargetSends[] = L"Sends ";
inline constexpr wchar_t kTargetOutside[] = L" is outside the travel";
inline constexpr wchar_t kTargetTruncated[] = L" truncated";
// Without a known range there is nothing to compare the target with, so the text warns instead of
// judging it.
inline constexpr wchar_t kTargetUnknownTravel[] = L"travel not known: sent as typed";
inline constexpr wchar_t kTargetNotSent[] = L"the driver sends no move for it";
// Zero and negative sizes are refused too. The button supplies the direction, and a negative size
// would turn it round.
inline constexpr wchar_t kStepNotNumber[] = L"The step size is not a positive number.";
inline constexpr wchar_t kBigStepCaption[] = L"Large step";
// Three strings: axis, step, travel; the numbers must be formatted beforehand. For a travel of
// 10000 the quarter is 2500, so a step of 3000 fits this text and one of exactly 2500 does not.
inline constexpr wchar_t kBigStepQuestion[] =
    L"This step moves %ls by %ls units, more than a quarter of its travel (%ls units).\n\n"
    L"Move the stage that far?";
// Takes only the axis and the step, in that order: with no travel known there is no quarter to
// measure against, so the user has to judge the size.
inline constexpr wchar_t kUnknownStepQuestion[] =
    L"The travel of %ls is not known, so the size of this step (%ls units) cannot be "
    L"judged.\n\nMove the stage?";
inline constexpr wchar_t kMoveRefused[] = L"The move of %ls was refused.";
inline constexpr wchar_t kDiagnosisGroup[] = L"What happened";
inline constexpr wchar_t kFixFind[] = L"&Find controller";
inline constexpr wchar_t kFixSettings[] = L"&Open settings";
inline constexpr wchar_t kFixPorts[] = L"Show &ports";
inline constexpr wchar_t kLikelyCauses[] = L"Likely causes:";
// Written as an escape so that the bullet does not depend on the encoding in which the source is
// saved or read.
inline constexpr wchar_t kCauseBullet[] = L"\u2022 ";

// Settings.
inline constexpr wchar_t kSettingsFile[] = L"Settings file: ";
// Begins with a space because it follows the path on the same line.
inline constexpr wchar_t kSettingsNoFile[] = L" (does not exist yet: the driver creates it)";
inline constexpr wchar_t kSettingsNoFolder[] = L"The application-data folder is not available.";
inline constexpr wchar_t kColumnKey[] = L"Key";
inline constexpr wchar_t kColumnStored[] = L"Stored";
inline constexpr wchar_t kColumnUsed[] = L"The driver uses";
inline constexpr wchar_t kColumnVerdictShort[] = L"Verdict";
// The brackets set this apart from a stored value, so a missing key does not look like one whose
// value is that word.
inline constexpr wchar_t kAbsent[] = L"(absent)";
inline constexpr wchar_t kVerdictOk[] = L"ok";
inline constexpr wchar_t kNotReached[] = L"(not reached)";
inline constexpr wchar_t kValueLabel[] = L"&Value:";
inline constexpr wchar_t kSaveValue[] = L"&Save";
inline constexpr wchar_t kReload[] = L"Re&load";
inline constexpr wchar_t kStrayFix[] = L"Fix the &misspelled line";
inline constexpr wchar_t kChooseKey[] = L"Choose a key in the list to change its value.";
inline constexpr wchar_t kValueAccepted[] = L"The driver accepts this value.";
inline constexpr wchar_t kStraysNone[] = L"";
inline constexpr wchar_t kSavedForAllUsers[] = L"Written for every user of this PC.";

// Report.
inline constexpr wchar_t kReportIntro[] =
    L"A plain-text file for support: the versions of this program and of the driver, "
    L"Windows, the settings file as stored, the ports, the verdicts of the last search and "
    L"the lines of the Driver log. Nothing is sent to the stage.";
inline constexpr wchar_t kSaveReport[] = L"&Save support report...";
inline constexpr wchar_t kReportFilter[] = L"Text files (*.txt)\0*.txt\0";
inline constexpr wchar_t kReportSaved[] = L"Written: ";
inline constexpr wchar_t kReportFailed[] = L"Not written: ";
inline constexpr wchar_t kReportHeading[] = L"Ondak Stage Setup support report";
inline constexpr wchar_t kReportSettingsSection[] = L"settings file";

// Driver log.
inline constexpr wchar_t kLogIntro[] =
    L"The debug lines of Ondak.dll in every program of this Windows session (MetaMorph, this "
    L"window), live. Start collecting, then use the stage. While this collects, no other "
    L"program of the session can (a debug-output viewer, stagecheck trace).";
// Start and Stop share Alt+T, and must not be visible as two buttons at once: the key would then
// only move the focus between them.
inline constexpr wchar_t kLogStart[] = L"S&tart";
inline constexpr wchar_t kLogStop[] = L"S&top";
inline constexpr wchar_t kLogPause[] = L"&Pause";
inline constexpr wchar_t kLogResume[] = L"&Resume";
// Uses L because C belongs to kLogCopy.
inline constexpr wchar_t kLogClear[] = L"C&lear";
inline constexpr wchar_t kLogCopy[] = L"&Copy";
inline constexpr wchar_t kLogSaveAs[] = L"Save &as...";
inline constexpr wchar_t kLogAll[] = L"&Every program";
inline constexpr wchar_t kLogPrograms[] = L"Programs seen: ";
inline constexpr wchar_t kLogNoPrograms[] = L"none yet";
inline constexpr wchar_t kLogLeftOut[] = L"left out";
inline constexpr wchar_t kLogCollecting[] = L"Collecting. ";
// Pausing holds back the display, not the collecting: lines that arrive meanwhile appear on
// Resume. After a stop nothing is collected.
inline constexpr wchar_t kLogPaused[] = L"Paused: new lines are kept and shown on Resume. ";
inline constexpr wchar_t kLogStopped[] = L"Stopped. ";
inline constexpr wchar_t kLogNotCollected[] = L"Not collecting: ";
inline constexpr wchar_t kLogSection[] =
    L"Driver log (the debug output of the programs with Ondak.dll loaded)";
// The heading has to match the choice made with kLogAll, or a reader of the saved log would take
// lines of unrelated programs for the driver's.
inline constexpr wchar_t kLogSectionAll[] = L"Driver log (the debug output of every program)";
inline constexpr wchar_t kLogSaved[] = L"Written: ";
inline constexpr wchar_t kLogNotSaved[] = L"Not written: ";

// The homing question.
inline constexpr wchar_t kHomingCaption[] = L"Home the stage?";
// The inserted text comes first, then one question that covers both homing and opening, so
// declining the homing also means the driver is not opened.
inline constexpr wchar_t kHomingQuestion[] = L"%ls\n\nHome the stage and open the driver?";

// The driver's own boxes, as the window lists them.
inline constexpr wchar_t kDriverBox[] = L"The driver showed: ";
// For a repeat of the same event: the box is held back but still listed, so the list does not hide
// that it came again.
inline constexpr wchar_t kDriverBoxHeld[] = L"Not shown again (the same event): ";

}  // namespace stagesetup::text
