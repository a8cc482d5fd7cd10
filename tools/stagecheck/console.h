// stagecheck's console output: permanent lines, one progress line that is redrawn in
// place, error lines, and the number formats of every printed value.
#pragma once

#include <chrono>
#include <string>

namespace stagecheck {

// A result line on stdout (clears the progress line first and redraws it after).
void Say(const std::string& text);
// "stagecheck: TEXT" on stderr.
void Err(const std::string& text);

// The one progress line: redrawn in place with \r on a console; into a file or pipe (a
// log) as ordinary lines, at most one a second, so that the log stays readable.
void Progress(const std::string& text);
// Replaces the progress line by a permanent line.
void EndProgress(const std::string& text);
// Leaves the progress line as it stands.
void AbandonProgress();

// A number as the controller's units show it: up to 15 significant digits, no padding.
std::string Num(double v);
// Seconds with one decimal: "2.0 s".
std::string Seconds(double s);

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start);

}  // namespace stagecheck
