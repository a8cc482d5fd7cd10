// The console face of the engine's diagnoses (setupkit/diagnosis.h): one line on stderr
// that names the setting to change or the command to run, or, with likely causes, the
// line, the causes numbered (most likely first) and the remedy, indented.
#pragma once

#include <string>

#include "setupkit/diagnosis.h"
#include "stagecheck/line_check.h"
#include "stagecheck/settings_view.h"

namespace stagecheck {

// Prints the diagnosis; returns its exit status.
int Print(const setupkit::Diagnosis& d);

// The settings and the look at the line as the engine's diagnoses take them.
using setupkit::FactsOf;
using setupkit::LookOf;
using setupkit::WindowsError;

// `stagecheck help diagnose`: every diagnosis with what to do about it.
void PrintDiagnosisGuide();

}  // namespace stagecheck
