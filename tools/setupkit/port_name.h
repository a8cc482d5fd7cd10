// Whether a text can name a serial port for the driver, which opens "\\.\" and the name.
// (A character that the device path cuts to another is the judgement's: config/judge.h.)
#pragma once

#include <string>

namespace setupkit {

// Empty when `name` has the form of a device name (a letter, then letters, digits, "_" or
// "-": "COM4", "CNCA0"); otherwise why it cannot name a port, in words.
std::string PortNameProblem(const std::u16string& name);

}  // namespace setupkit
