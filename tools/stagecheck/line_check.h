// stagecheck's own look at the line, before the driver opens it or after it has closed it
// (the driver holds the port while it is open): the engine's line check (setupkit's
// line_look.h) and the engine's follow-up probes (line_probes.h), which stagecheck
// announces on the terminal before the slow one.
#pragma once

#include <string>
#include <vector>

#include "setupkit/line_look.h"
#include "setupkit/line_probes.h"
#include "setupkit/probe.h"
#include "stagecheck/settings_view.h"

namespace stagecheck {

using setupkit::Answer;
using setupkit::CheckLine;
using setupkit::HasWarning;
using setupkit::LineCheck;
using setupkit::PortState;
using setupkit::ProbePort;
using setupkit::QueryWait;

// The engine's probes on the configured line; says "asking the other device numbers..."
// before asking them.
class SayingProbes : public setupkit::PortProbes {
  public:
    using PortProbes::PortProbes;
    int AnsweringDevice() override;
};

}  // namespace stagecheck
