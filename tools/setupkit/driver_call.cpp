/*
 * Turns the record of one export call into the facts from which a diagnosis is chosen, and notes a
 * fault warning box in such a record.
 */
#include "setupkit/driver_call.h"

#include "common/texts.h"

namespace setupkit {

OpenFacts OpenFactsOf(const DriverRecord& call) {
    OpenFacts facts;
    facts.configProblem = call.configProblem;
    facts.configText = call.configText;
    facts.connectFailed = call.connectFailed;
    facts.baudSetFailed = call.baudSetFailed;
    facts.homingTimedOut = call.homingTimedOut;
    facts.lineErrors = LineErrors(call);
    facts.decodeErrors = call.errorDecoding != 0;
    return facts;
}

bool LineErrors(const DriverRecord& call) {
    return call.errorReceiving != 0 || call.errorDecoding != 0 || call.errorSending != 0;
}

void NoteFaultBox(DriverRecord* call) {
    call->faultWarning = true;
    std::string answer;
    // The flag above is set even when the list is full or the tap saw no answer, so there may be
    // fewer answers than boxes.
    if (call->faultAnswers.size() < kFaultAnswers &&
        call->lines.AnswerToLast(ondak::text::kCmdWarningsClear, &answer)) {
        call->faultAnswers.push_back(answer);
    }
}

}  // namespace setupkit
