#include "link/exchange.h"

#include <cstring>

#include "common/report.h"
#include "common/texts.h"
#include "link/line_lock.h"
#include "link/serial.h"

namespace ondak {

namespace {

// The exchange's failure for a numeric result of the protocol functions.
LinkResult FromProtocol(int code) {
    if (code == kErrAbsent) return LinkResult::kAbsent;
    if (code == kErrTooLong) return LinkResult::kTooLong;
    return LinkResult::kMalformed;
}

}  // namespace

LinkResult QueryCommand(std::int32_t device, std::int32_t axis, const char* command, Handle line,
                        StageReply* reply) {
    CommandLine out;
    const int formatted = FormatCommandLine(device, axis, command, out);
    if (formatted < 0) {
        // Cutting the line would send another command than asked; send nothing.
        DebugW(text::kCommandTooLong);
        return FromProtocol(formatted);
    }
    // One exchange at a time: the echo, the command line and the reading and decoding
    // of its answer. The echo is inside, so that the debug output shows the commands in
    // the order the controller got them.
    const LineGuard guard;
    DebugA(out);
    const LinkResult sent = SendLine(out, line);
    if (sent != LinkResult::kOk) {
        DebugW(text::kErrorSending);
        return sent;
    }
    char in[kLineBytes];
    const LinkResult received = ReceiveLine(line, in);
    if (received != LinkResult::kOk) {
        DebugW(text::kErrorReceiving);
        return received;
    }
    const int decoded = DecodeReply(in, reply);
    if (decoded < 0) {
        DebugW(text::kErrorDecoding);
        return FromProtocol(decoded);
    }
    DropChecksum(reply->data);
    return LinkResult::kOk;
}

LinkResult ClearWarnings(std::int32_t device, Handle line) {
    StageReply reply{};
    const LinkResult cleared = QueryCommand(device, 0, text::kCmdWarningsClear, line, &reply);
    if (cleared != LinkResult::kOk) return cleared;
    if (std::strstr(reply.data, text::kVoltageFault) != nullptr ||
        std::strstr(reply.data, text::kTemperatureFault) != nullptr) {
        return LinkResult::kFault;
    }
    return LinkResult::kOk;
}

void ShowFaultWarning() {
    ShowErrorBox(text::kFaultWarning, text::kWarningCaption);
}

}  // namespace ondak
