// The judge's looks at the line (call_judge.h) on the real port: the "warnings" query
// (line_look.h), the other device numbers through the search, the axes by their range
// queries. Each opens the port itself: call them only while the driver does not hold it.
// A face derives from PortProbes to tell the user what it is doing before each look.
#pragma once

#include <vector>

#include "setupkit/call_judge.h"
#include "setupkit/taken.h"

namespace setupkit {

class PortProbes : public LineProbes {
  public:
    explicit PortProbes(const TakenSettings& line) : line_(line) {}
    LineLook Look() override;
    // Every other device number asked once, each query as short as its answer allows.
    int AnsweringDevice() override;
    // "BADAXIS" to a range query: no such axis. False when the port does not open or an
    // axis does not answer.
    bool ListAxes(std::vector<int>* axes) override;

    const TakenSettings& Line() const { return line_; }

  private:
    TakenSettings line_;
};

}  // namespace setupkit
