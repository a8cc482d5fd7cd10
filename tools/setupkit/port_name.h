// Whether a text can name a serial port for the driver, which opens "\\.\" and the name.
// (A character that the device path cuts to another is the judgement's: config/judge.h.)
#pragma once

#include <string>

#include "setupkit/face_text.h"

namespace setupkit {

// Empty when `name` has the form of a device name (a letter, then letters, digits, "_" or
// "-": "COM4", "CNCA0"); otherwise why it cannot name a port, in each face's words.
FaceText PortNameProblem(const std::u16string& name);

// The number of "COMn" (1-256), or 0 for any other name.
int ComNumber(const std::wstring& name);

// The order in which ports are listed, everywhere: COM ports by number (COM2 before COM10),
// then the other names alphabetically, letter case aside.
bool PortBefore(const std::wstring& a, const std::wstring& b);

}  // namespace setupkit
