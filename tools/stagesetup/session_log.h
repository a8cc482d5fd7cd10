// The session's record for the support report: each connect, disconnect and diagnosis,
// the driver's boxes, the last positions and the settings' verdicts, noted as the window
// is told them (setupkit/session_record.h makes the report's sections of it).
#pragma once

#include "setupkit/session_record.h"
#include "stagesetup/worker.h"

namespace stagesetup {

class SessionLog : public ResultSink {
  public:
    explicit SessionLog(setupkit::SessionRecord* record) : record_(record) {}
    using ResultSink::On;
    void On(const result::Opened& r) override;
    void On(const result::Closed& r) override;
    void On(const result::Diagnosis& r) override;
    void On(const result::DriverBox& r) override;
    void On(const result::Positions& r) override;
    void On(const result::Settings& r) override;

  private:
    setupkit::SessionRecord* record_;
};

}  // namespace stagesetup
