// The record of one export call (driver_call.h) from hostkit's interception: what the
// driver showed and wrote, told apart by its own texts (common/texts.h).
#pragma once

#include <string>

#include "hostkit/hostkit.h"
#include "setupkit/driver_call.h"

namespace setupkit {

// Adds one intercepted call of the driver (a box, a wide debug line, a read or write of
// the line tap) to the record; the other kinds say nothing that the record keeps.
void RecordDriverEvent(const hostkit::Event& e, DriverRecord* record);

}  // namespace setupkit
