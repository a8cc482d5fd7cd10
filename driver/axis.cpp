// The axis position operations: read a position, read the travel range, start a move.
#include "driver/axis.h"

#include <cstdio>
#include <cstring>

#include "common/format.h"
#include "common/report.h"
#include "common/texts.h"
#include "config/settings.h"
#include "driver/exports.h"
#include "link/exchange.h"

namespace ondak {
namespace {

// The controller axis of a component index; false for an index that names none.
bool AxisOf(std::int32_t index, std::int32_t* axis) {
    if (index == 0) {
        *axis = Settings().axisX;
        return true;
    }
    if (index == 1) {
        *axis = Settings().axisY;
        return true;
    }
    return false;
}

bool Is(const char* field, const char* value) {
    return std::strcmp(field, value) == 0;
}

// A range reply that carries a warning has the warnings cleared; a fault among them is
// shown, and the range query goes on whatever the outcome.
void WarningStep(const StageReply& reply, Handle line) {
    if (Is(reply.warningFlag, text::kNoWarning)) return;
    if (ClearWarnings(Settings().deviceNumber, line) == LinkResult::kFault) ShowFaultWarning();
}

double ReplyValue(const StageReply& reply) {
    return LeadingInteger(reply.data);
}

}  // namespace

}  // namespace ondak

extern "C" std::int32_t ONDAK_API ContinuousGetPosition(std::int32_t handle, std::int32_t index,
                                                        double* position) {
    using namespace ondak;
    DebugW(text::kTraceGetPosition);
    std::int32_t axis = 0;
    if (handle == kInvalidHandle || !AxisOf(index, &axis) || position == nullptr) return 0;
    StageReply reply{};
    if (QueryCommand(Settings().deviceNumber, axis, text::kCmdGetPos, handle, &reply) !=
        LinkResult::kOk) {
        return 0;
    }
    *position = ReplyValue(reply);
    return 1;
}

extern "C" std::int32_t ONDAK_API ContinuousGetRange(std::int32_t handle, std::int32_t index,
                                                     double* lower, double* upper) {
    using namespace ondak;
    DebugW(text::kTraceGetRange);
    std::int32_t axis = 0;
    if (handle == kInvalidHandle || !AxisOf(index, &axis) || lower == nullptr || upper == nullptr) {
        return 0;
    }
    const std::int32_t device = Settings().deviceNumber;
    StageReply reply{};
    if (QueryCommand(device, axis, text::kCmdLimitMin, handle, &reply) != LinkResult::kOk) {
        ShowErrorBox(text::kCommError, text::kGetRangeCaption);
        return 0;
    }
    WarningStep(reply, handle);
    if (Is(reply.data, text::kBadAxisReply)) {
        MessageBuffer message;
        FormatText(message, text::kInvalidAxis, {axis});
        ShowErrorBox(message, text::kConfigCaption);
        return 0;
    }
    *lower = ReplyValue(reply);

    if (QueryCommand(device, axis, text::kCmdLimitMax, handle, &reply) != LinkResult::kOk) {
        DebugW(text::kLimitMaxFailed);
        ShowErrorBox(text::kCommError, text::kGetRangeCaption);
        return 0;
    }
    WarningStep(reply, handle);
    *upper = ReplyValue(reply);
    return 1;
}

extern "C" std::int32_t ONDAK_API ContinuousSetPosition(std::int32_t handle, std::int32_t index,
                                                        double target) {
    using namespace ondak;
    DebugW(text::kTraceSetPosition);
    if (handle == kInvalidHandle) return 0;
    // The two limits and the move are three exchanges, each one unit on the line, not one
    // unit together: the range query may show boxes between them (and so may the clearing
    // of a flagged limit's warnings), and no box may stand while the line is held. Another
    // thread's exchange may come between them; nothing it sends changes the limits, and
    // the move is clamped with the limits read here, into variables of this call.
    double lower = 0;
    double upper = 0;
    if (ContinuousGetRange(handle, index, &lower, &upper) == 1) {
        target = ClampTarget(target, lower, upper);
    }
    std::int32_t axis = 0;
    if (!AxisOf(index, &axis)) return 0;
    std::int32_t value = 0;
    if (!TargetToInteger(target, &value)) {
        DebugW(text::kTargetNotANumber);
        return 0;
    }
    char command[32];  // "move abs" and a 32-bit integer always fit
    if (std::snprintf(command, sizeof command, "%s %d", text::kCmdMoveAbs,
                      static_cast<int>(value)) < 0) {
        return 0;
    }
    StageReply reply{};
    if (QueryCommand(Settings().deviceNumber, axis, command, handle, &reply) != LinkResult::kOk) {
        DebugW(text::kMoveFailed);
        ShowErrorBox(text::kCommError, text::kSetPositionCaption);
        return 0;
    }
    if (Is(reply.data, text::kParkedReply)) {
        ShowErrorBox(text::kParked, text::kSetPositionCaption);
        return 0;
    }
    return 1;
}
