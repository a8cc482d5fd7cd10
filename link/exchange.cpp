#include "link/exchange.h"

#include <cstring>

#include "common/report.h"
#include "common/texts.h"
#include "link/line_lock.h"
#include "link/serial.h"

namespace ondak {

int QueryCommand(std::int32_t device, std::int32_t axis, const char* command, Handle line,
                 StageReply* reply) {
    CommandLine out;
    if (FormatCommandLine(device, axis, command, out) < 0) {
        // Cutting the line would send another command than asked; send nothing.
        DebugW(text::kCommandTooLong);
        return 0;
    }
    // One exchange at a time: the echo, the command line and the reading and decoding
    // of its answer. The echo is inside, so that the debug output shows the commands in
    // the order the controller got them.
    const LineGuard guard;
    DebugA(out);
    if (SendLine(out, line) < 0) {
        DebugW(text::kErrorSending);
        return 0;
    }
    char in[kLineBytes];
    if (ReceiveLine(line, in) < 0) {
        DebugW(text::kErrorReceiving);
        return 0;
    }
    if (DecodeReply(in, reply) < 0) {
        DebugW(text::kErrorDecoding);
        return 0;
    }
    DropChecksum(reply->data);
    return 1;
}

int ClearWarnings(std::int32_t device, Handle line) {
    StageReply reply{};
    if (!QueryCommand(device, 0, text::kCmdWarningsClear, line, &reply)) return kWarningsFailed;
    if (std::strstr(reply.data, text::kVoltageFault) != nullptr ||
        std::strstr(reply.data, text::kTemperatureFault) != nullptr) {
        return kWarningsFault;
    }
    return kWarningsCleared;
}

void ShowFaultWarning() {
    ShowErrorBox(text::kFaultWarning, text::kWarningCaption);
}

}  // namespace ondak
