// The serial lines of one driver call, assembled from the bytes that hostkit's line tap saw
// the driver read and write (driver_record.h feeds it), so that a face can tell what the
// controller answered where the driver's own box and debug output do not say. No platform
// call.
//
// Lines are kept per handle and direction. A command line ends with its line feed; a line
// from the controller ends with its line feed too (the controller sends CR LF), and ends
// unfinished, as the driver's read gives up on it, at a read that times out (succeeds with
// no byte) or fails, and when it reaches the driver's line size without a line feed. The
// driver takes the first line that ends after its command was written as the answer.
//
// Bounded whatever the controller sends: a line holds at most ondak::kLineBytes bytes,
// only the newest kTapLines lines are kept, and at most kTapHandles handles are followed
// at once (a further handle takes the place of the one idle longest).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/protocol.h"

namespace setupkit {

inline constexpr int kTapLines = 32;
inline constexpr int kTapHandles = 4;

struct TapLine {
    std::uintptr_t handle = 0;
    bool sent = false;         // written by the driver; false: read from the controller
    bool complete = true;      // ended by its line feed; false: given up on (see above)
    std::uint64_t micros = 0;  // when its last byte moved (hostkit's clock)
    std::string bytes;         // as on the wire, its line end included
};

class LineTap {
  public:
    // One read or write of the driver: the bytes it moved, whether it succeeded.
    void Read(std::uintptr_t handle, const std::string& bytes, bool ok, std::uint64_t micros);
    void Wrote(std::uintptr_t handle, const std::string& bytes, bool ok, std::uint64_t micros);

    // The lines that ended, oldest first (the newest kTapLines of them).
    const std::vector<TapLine>& Lines() const { return lines_; }
    // How many older lines are no longer kept.
    int Dropped() const { return dropped_; }

    // The answer the driver took to the last "/<device> 0 <command>\n" it wrote, as the
    // driver's own formatter makes that line: the received line that ended first after it
    // on the same handle, when it ended with its line feed. False when there is no such
    // command among the kept lines, or its exchange got no whole line.
    bool AnswerToLast(const char* command, std::string* line) const;

  private:
    struct Pending {
        bool used = false;
        std::uintptr_t handle = 0;
        bool sent = false;
        std::uint64_t micros = 0;
        int size = 0;
        char bytes[ondak::kLineBytes];
    };
    Pending& PendingOf(std::uintptr_t handle, bool sent, std::uint64_t micros);
    void Add(std::uintptr_t handle, bool sent, const std::string& bytes, std::uint64_t micros);
    void End(Pending& p, bool complete);

    Pending pending_[2 * kTapHandles];
    std::vector<TapLine> lines_;
    int dropped_ = 0;
};

// The data of a controller's line as the driver reads it: the line without its last two
// bytes, decoded by the driver's DecodeReply, its trailing checksum field dropped. False
// when the driver would not decode it.
bool ReplyData(const std::string& line, std::string* data);

}  // namespace setupkit
