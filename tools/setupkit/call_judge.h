// What a driver call meant, decided once for both faces. A face makes the driver's calls and
// keeps each call's record (driver_call.h); the judge reads the record, runs the follow-up
// looks at the line that a diagnosis needs (through LineProbes, never printing) and returns
// the diagnoses to show, in order. A face shows each one as it is; it decides nothing.
//
//   CallJudge judge(taken, before, &probes);      // before: the face's look before the open
//   open failed:  show judge.FailedOpen(record)
//   open done:    show judge.Opened(record)
//   each call:    show judge.Called(record, index, ok, "move")
//                 if (judge.NeedsPort()) { close the driver; show judge.Closed(); }
//   at the end:   close the driver; show judge.Closed()
//
// No platform call: the looks are the face's LineProbes (line_probes.h on a real port).
#pragma once

#include <string>
#include <vector>

#include "setupkit/diagnosis.h"
#include "setupkit/driver_call.h"
#include "setupkit/taken.h"

namespace setupkit {

// The looks at the line a diagnosis may need, made only while the driver does not hold the
// port. A face's probes may tell the user what they are doing; they return data only.
class LineProbes {
  public:
    virtual ~LineProbes() = default;
    // The harmless "warnings" query at the configured port, rate and device, now.
    virtual LineLook Look() = 0;
    // After silence from the configured device: another device number that answers on the
    // configured port and rate, or 0.
    virtual int AnsweringDevice() = 0;
    // The controller's axes among 1-9; false when they could not be listed.
    virtual bool ListAxes(std::vector<int>* axes) = 0;
};

class CallJudge {
  public:
    // `line`: the settings the open takes; `before`: the face's look at the line before the
    // open (done false when none was made).
    CallJudge(const TakenSettings& line, const LineLook& before, LineProbes* probes);

    // A new request of the user (a command, a move): what was told once is told again.
    void NewRequest();

    // The open handed out no handle: why, from its record and a look made afresh where the
    // look from before may be stale. Its last element: "the driver did not open: its own
    // box says why" when the record names nothing.
    std::vector<Diagnosis> FailedOpen(const DriverRecord& record);

    // The open handed out a handle: what its record tells at once, and an unhomed stage
    // under "home on startup" = "never" (from the look before the open).
    std::vector<Diagnosis> Opened(const DriverRecord& record);

    // A call of the open driver on component `index` (0 X, 1 Y) returned `ok`. `during`: what
    // the face was doing, as a lost line's diagnosis names it ("watch", "move", "open").
    // Tells a supply/temperature warning and a parked stage at once (each once a request);
    // keeps a bad axis and a lost line for Closed.
    std::vector<Diagnosis> Called(const DriverRecord& record, int index, bool ok,
                                  const std::string& during);

    // A read of a refresh that goes on after a read without an answer (the window's
    // position refresh): the line counts as lost only when kFailedReadsToStop reads in a
    // row got none.
    std::vector<Diagnosis> Refreshed(const DriverRecord& record, int index, bool ok,
                                     const std::string& during);
    // The next call is asked although the last got no answer (stagecheck watch): the line
    // counts as lost again only if that one gets none either.
    void AskAgain() {
        if (!lostTold_) lost_ = false;
    }

    // The controller stopped answering: make no further call.
    bool Lost() const { return lost_; }
    // Component `index` names an axis the controller does not have (told by Closed).
    bool BadAxis(int index) const { return index >= 0 && badAxisIndex_ == index; }
    // The parked stage was told in this request (a refused move needs no words of its own).
    bool ParkedTold() const { return parkedTold_; }
    // A diagnosis waits for the port (a lost line, a bad axis): close the driver, then Closed.
    bool NeedsPort() const { return lost_ || badAxisIndex_ >= 0; }

    // After the driver closed the port: the diagnoses that need it, in order (the lost line,
    // the other device number that answers instead, the bad axis with the axes there are).
    // Each is told once.
    std::vector<Diagnosis> Closed();

  private:
    std::vector<Diagnosis> Told(const DriverRecord& record);
    Diagnosis OrAnsweringDevice(Diagnosis d);

    TakenSettings line_;
    LineFacts facts_;
    LineLook before_;
    LineProbes* probes_;
    bool opened_ = false;
    bool answered_ = false;  // a call after the open got its answer
    bool lost_ = false;
    bool lostTold_ = false;
    bool lostDecoding_ = false;  // the call that lost the line got bytes that did not decode
    std::string lostDuring_;
    int refreshFails_ = 0;  // refresh reads in a row that got no answer
    int badAxisIndex_ = -1;
    int badAxis_ = 0;
    bool parkedTold_ = false;
    bool faultTold_ = false;
};

// Reads in a row without an answer after which a refresh gives up on the line.
inline constexpr int kFailedReadsToStop = 3;

// The fault to name for the driver's supply/temperature box in `record`: the one the
// controller's answers to "warnings clear" reported (WV, WT, or both; decoded as the driver
// decodes them), when the line tap saw them; else the codes among `warnings` (a look at the
// line); else neither (the box does not say which).
FaultKinds FaultCodes(const DriverRecord& record, const std::string& warnings);

// Whether a step of `step` asks first: the travel is not known, or the step is more than a
// quarter of it.
enum class StepCheck { Goes, UnknownTravel, Big };
StepCheck CheckStep(double step, bool travelKnown, double lower, double upper);

}  // namespace setupkit
