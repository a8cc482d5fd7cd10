// stagecheck's console output: permanent lines, one progress line that is redrawn in
// place, error lines, and the number formats of every printed value.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "setupkit/text.h"

namespace stagecheck {

// Where each kind of line goes:
//   Say       what stagecheck is doing (stdout; not with --quiet)
//   Result    what it found: the values a command exists for (stdout, always)
//   Trace     the driver's internal names and results (stdout, only with --trace)
//   Err       errors and diagnoses, "stagecheck: TEXT" (stderr, always)
//   ErrMore   a further line of the error before it, indented (stderr, always)
// Each clears the progress line first and redraws it after.
void Say(const std::string& text);
void Result(const std::string& text);
void Trace(const std::string& text);
void Err(const std::string& text);
void ErrMore(const std::string& text);

// While `lines` is set, every line of Say, Result, Trace, Err and ErrMore (as printed, or
// as it would be under --quiet or without --trace) is also kept there, led by the seconds since the
// capture began ("[  1.234 s] "); CaptureOnly keeps a line without printing it. Null ends it.
void CaptureLines(std::vector<std::string>* lines);
void CaptureOnly(const std::string& text);
bool Capturing();

void SetQuiet(bool quiet);
void SetTrace(bool trace);
bool Quiet();
bool Tracing();

// The one progress line: redrawn in place with \r on a console; into a file or pipe (a
// log) as ordinary lines, at most one a second, so that the log stays readable.
void Progress(const std::string& text);
// Replaces the progress line by a permanent line (or by nothing, for an empty text).
void EndProgress(const std::string& text);
// Leaves the progress line as it stands.
void AbandonProgress();

// The lines of a text and a driver's box as printed (setupkit/text.h).
using setupkit::BoxLines;
using setupkit::SplitLines;

// A number as the controller's units show it: up to 15 significant digits, no padding.
std::string Num(double v);
// The label of positions and ranges: the controller's own integer units, unscaled.
inline constexpr char kUnits[] = "controller units";
// Seconds with one decimal: "2.0 s".
std::string Seconds(double s);

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start);

}  // namespace stagecheck
