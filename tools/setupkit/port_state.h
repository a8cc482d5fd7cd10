// What opening a serial port found: the engine's diagnoses and the port list share it.
#pragma once

namespace setupkit {

enum class PortState {
    Free,       // opened, and the line set-up works: a serial port nobody holds
    InUse,      // the open was refused with access denied: another program holds it
    NotSerial,  // opened, but reading or applying the line settings failed
    Missing,    // no such device
    Failed,     // the open failed otherwise (error in the result)
};

}  // namespace setupkit
