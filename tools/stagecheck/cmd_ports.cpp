// stagecheck ports: the serial ports of this PC and the state of each (ports.h).
#include "stagecheck/commands.h"
#include "stagecheck/ports.h"

namespace stagecheck {
namespace {

int RunPortsCommand(const Options&, Session&) {
    return RunPorts();
}

}  // namespace

extern const Command kPortsCommand = {
    "ports",
    0,
    false,
    nullptr,
    RunPortsCommand,
    {
        {"ports",
         "the serial ports of this PC, each free, held by another program or not "
         "usable as a serial port (sends nothing)"},
    }};

}  // namespace stagecheck
