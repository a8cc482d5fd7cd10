#include "setupkit/line_tap.h"

#include <cstring>

#include "link/protocol.h"

namespace setupkit {

LineTap::Pending& LineTap::PendingOf(std::uintptr_t handle, bool sent, std::uint64_t micros) {
    Pending* unused = nullptr;
    Pending* idlest = nullptr;
    for (Pending& p : pending_) {
        if (p.used && p.handle == handle && p.sent == sent) return p;
        if (!p.used) {
            if (unused == nullptr) unused = &p;
        } else if (idlest == nullptr || p.micros < idlest->micros) {
            idlest = &p;
        }
    }
    // A new handle and direction: an unused place, else the one idle longest, whose line
    // ends unfinished.
    Pending& p = unused != nullptr ? *unused : *idlest;
    End(p, false);
    p.used = true;
    p.handle = handle;
    p.sent = sent;
    p.micros = micros;
    return p;
}

void LineTap::End(Pending& p, bool complete) {
    if (p.size == 0) return;
    TapLine line;
    line.handle = p.handle;
    line.sent = p.sent;
    line.micros = p.micros;
    line.bytes.assign(p.bytes, static_cast<std::size_t>(p.size));
    // A lone line feed is no line to the driver: its read fails.
    line.complete = complete && (p.sent || p.size >= 2);
    p.size = 0;
    if (static_cast<int>(lines_.size()) == kTapLines) {
        lines_.erase(lines_.begin());
        ++dropped_;
    }
    lines_.push_back(std::move(line));
}

void LineTap::Add(std::uintptr_t handle, bool sent, const std::string& bytes,
                  std::uint64_t micros) {
    Pending& p = PendingOf(handle, sent, micros);
    p.micros = micros;
    for (const char byte : bytes) {
        p.bytes[p.size++] = byte;
        // As the driver's read: a line that fills its buffer is given up on, whatever its
        // last byte; one that ends with its line feed before is whole.
        if (p.size == ondak::kLineBytes) {
            End(p, false);
        } else if (byte == '\n') {
            End(p, true);
        }
    }
}

void LineTap::Read(std::uintptr_t handle, const std::string& bytes, bool ok, std::uint64_t micros) {
    if (ok && !bytes.empty()) {
        Add(handle, false, bytes, micros);
        return;
    }
    // A read that times out or fails: the driver gives up on the line it was reading.
    for (Pending& p : pending_) {
        if (p.used && p.handle == handle && !p.sent) {
            p.micros = micros;
            End(p, false);
        }
    }
}

void LineTap::Wrote(std::uintptr_t handle, const std::string& bytes, bool ok,
                    std::uint64_t micros) {
    if (!bytes.empty()) Add(handle, true, bytes, micros);
    if (ok) return;
    // A refused write: the command line goes no further.
    for (Pending& p : pending_) {
        if (p.used && p.handle == handle && p.sent) End(p, false);
    }
}

bool LineTap::AnswerToLast(const char* command, std::string* line) const {
    for (std::size_t i = lines_.size(); i-- > 0;) {
        const TapLine& sent = lines_[i];
        if (!sent.sent || !sent.complete || sent.bytes.size() < 2) continue;
        ondak::CommandLine expected;
        const std::int32_t device = ondak::LeadingInteger(sent.bytes.c_str() + 1);
        if (ondak::FormatCommandLine(device, 0, command, expected) < 0 || sent.bytes != expected) {
            continue;
        }
        for (std::size_t j = i + 1; j < lines_.size(); ++j) {
            const TapLine& got = lines_[j];
            if (got.sent || got.handle != sent.handle) continue;
            if (!got.complete) return false;
            *line = got.bytes;
            return true;
        }
        return false;
    }
    return false;
}

bool ReplyData(const std::string& line, std::string* data) {
    if (line.size() < 2) return false;
    const std::string text = line.substr(0, line.size() - 2);
    ondak::StageReply reply{};
    if (ondak::DecodeReply(text.c_str(), &reply) != 0) return false;
    ondak::DropChecksum(reply.data);
    *data = reply.data;
    return true;
}

}  // namespace setupkit
