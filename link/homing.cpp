/*
 * Homes the stage with one command, then polls its status until the controller stops answering
 * busy or the poll limit is reached. The start-up entry decides from the mode whether this runs at
 * all, and turns any failure into one error box. Each poll refills the same reply record, so its
 * status is tested before the next exchange.
 */
#include "link/homing.h"

#include <cstring>

#include "common/report.h"
#include "common/texts.h"
#include "link/exchange.h"

namespace ondak {

namespace {

bool IsBusy(const StageReply& reply) {
    return std::strcmp(reply.status, text::kBusy) == 0;
}

}  // namespace

LinkResult HomeStage(Handle line, std::int32_t device) {
    StageReply reply{};
    const LinkResult findRange = QueryCommand(device, 0, text::kCmdFindRange, line, &reply);
    if (findRange != LinkResult::kOk) {
        DebugW(text::kFindRangeFailed);
        return findRange;
    }
    // ClearWarnings decodes into a reply of its own, so the busy test below still sees the
    // findrange answer. A fault is shown but homing goes on; a failed exchange ends it.
    if (std::strcmp(reply.warningFlag, text::kNoWarning) != 0) {
        const LinkResult cleared = ClearWarnings(device, line);
        if (cleared == LinkResult::kFault) {
            ShowFaultWarning();
        } else if (cleared != LinkResult::kOk) {
            return cleared;
        }
    }
    if (!IsBusy(reply)) return LinkResult::kOk;
    for (int polls = 0; polls < kMaxHomingPolls; ++polls) {
        const LinkResult poll = QueryCommand(device, 0, text::kCmdStatus, line, &reply);
        if (poll != LinkResult::kOk) {
            DebugW(text::kStatusFailed);
            return poll;
        }
        // The lock is not held here: the wait keeps no other thread from the line.
        os::Sleep(kPollIntervalMs);
        // Tested after the wait, so even an idle answer costs one 100 ms pause.
        if (!IsBusy(reply)) return LinkResult::kOk;
    }
    DebugW(text::kHomingTimedOut);
    return LinkResult::kStillBusy;
}

LinkResult RunStartupHoming(Handle line, std::int32_t device, HomeMode mode) {
    LinkResult result = LinkResult::kOk;
    switch (mode) {
        case HomeMode::Always:
            result = HomeStage(line, device);
            break;
        case HomeMode::IfNecessary: {
            StageReply reply{};
            result = QueryCommand(device, 0, text::kCmdWarnings, line, &reply);
            // The data is searched only after kOk, since a failed exchange may leave it unfilled.
            if (result == LinkResult::kOk &&
                std::strstr(reply.data, text::kNeedsHoming) != nullptr) {
                result = HomeStage(line, device);
            }
            break;
        }
        case HomeMode::Never:
            break;
    }
    if (result != LinkResult::kOk) ShowErrorBox(text::kCommError, text::kHomingCaption);
    return result;
}

}  // namespace ondak
