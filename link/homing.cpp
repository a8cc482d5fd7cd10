#include "link/homing.h"

#include <cstring>

#include "common/report.h"
#include "common/texts.h"
#include "config/settings.h"
#include "link/exchange.h"

namespace ondak {

namespace {

bool IsBusy(const StageReply& reply) {
    return std::strcmp(reply.status, text::kBusy) == 0;
}

}  // namespace

int HomeStage(Handle line) {
    const std::int32_t device = Settings().deviceNumber;
    StageReply reply{};
    if (!QueryCommand(device, 0, text::kCmdFindRange, line, &reply)) {
        DebugW(text::kFindRangeFailed);
        return kHomingFailed;
    }
    if (std::strcmp(reply.warningFlag, text::kNoWarning) != 0) {
        const int cleared = ClearWarnings(device, line);
        if (cleared == kWarningsFailed) return kHomingFailed;
        if (cleared == kWarningsFault) ShowFaultWarning();
    }
    if (!IsBusy(reply)) return kHomed;
    for (int polls = 0; polls < kMaxHomingPolls; ++polls) {
        if (!QueryCommand(device, 0, text::kCmdStatus, line, &reply)) {
            DebugW(text::kStatusFailed);
            return kHomingFailed;
        }
        os::Sleep(kPollIntervalMs);
        if (!IsBusy(reply)) return kHomed;
    }
    DebugW(text::kHomingTimedOut);
    return kHomingFailed;
}

bool RunStartupHoming(Handle line) {
    const DriverSettings& s = Settings();
    bool home = false;
    switch (s.homeMode) {
        case HomeMode::Always:
            home = true;
            break;
        case HomeMode::IfNecessary: {
            StageReply reply{};
            if (!QueryCommand(s.deviceNumber, 0, text::kCmdWarnings, line, &reply)) {
                ShowErrorBox(text::kCommError, text::kHomingCaption);
                return false;
            }
            home = std::strstr(reply.data, text::kNeedsHoming) != nullptr;
            break;
        }
        case HomeMode::Never:
            break;
    }
    if (home && HomeStage(line) != kHomed) {
        ShowErrorBox(text::kCommError, text::kHomingCaption);
        return false;
    }
    return true;
}

}  // namespace ondak
