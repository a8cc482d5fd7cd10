/*
 * Says which port and rate are being asked, then returns the base class's answer unchanged.
 */
#include "stagecheck/line_check.h"

#include "hostkit/text.h"
#include "stagecheck/console.h"

namespace stagecheck {

int SayingProbes::AnsweringDevice() {
    Say("asking the other device numbers on " + hostkit::Utf8(Line().port) + " at " +
        std::to_string(Line().baud) + " baud...");
    return PortProbes::AnsweringDevice();
}

}  // namespace stagecheck
