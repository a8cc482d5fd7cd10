// What a failed or doubtful step means, in plain words: one line on stderr that names the
// setting to change or the command to run, sometimes followed by a few indented lines
// (the likely causes, most likely first). Every text of a diagnosis is in diagnosis.cpp.
// Each returns the exit status that goes with it.
#pragma once

#include <string>
#include <vector>

#include "stagecheck/line_check.h"
#include "stagecheck/settings_view.h"

namespace stagecheck {

// The port named in the settings does not exist, is held, or is not a serial port.
int DiagnosePort(const LineSettings& line, const LineCheck& check);
// Nothing came back within the driver's wait.
int DiagnoseNoAnswer(const LineSettings& line);
// Bytes came back, but no answer decodes from them.
int DiagnoseGarbled(const LineSettings& line);
// The driver got no answer, but stagecheck's own query did just now.
int DiagnoseAnswersNow(const LineSettings& line);
// The port refused the configured rate.
int DiagnoseRateRefused(const LineSettings& line);
// The driver rejected the settings file; `problem` is the box's text without the path.
int DiagnoseSettingsRejected(const std::string& problem);
// The controller has no axis `axis`, named by the key of component `index`.
int DiagnoseBadAxis(int index, int axis, const std::vector<int>& axes, bool axesKnown);
// A move was refused: the stage is parked.
int DiagnoseParked();
// A supply voltage or temperature warning (`codes` as the controller listed them).
int DiagnoseFaultWarning(const std::string& codes);
// The stage needs homing and "home on startup" is "never".
int DiagnoseUnhomed();
// Homing did not end within the driver's bound.
int DiagnoseHomingTimedOut();
// The driver has just created the settings file with its defaults.
void NoteNewSettingsFile(const std::wstring& path);

// `stagecheck help diagnose`: every diagnosis with what to do about it.
void PrintDiagnosisGuide();

}  // namespace stagecheck
