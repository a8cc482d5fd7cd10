/*
 * Moves debug strings from the shared buffer to printable lines in two halves joined by a
 * lock-free ring. CaptureOne copies a string into DebugRing, releases the waiting writer and then
 * publishes the copy. The consumer calls Take for each string and passes it to TraceBook::Add,
 * which decodes, splits, filters and counts. One thread may capture and one may consume: head_ is
 * stored only by the first and tail_ only by the second.
 */
#include "setupkit/debug_capture.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace setupkit {
namespace {

// A record in the ring: its header, then the text, padded to 8 bytes.
struct RecordHeader {
    std::uint32_t size;  // bytes of text; kWrap: the rest of the block is unused
    std::uint32_t pid;
    std::uint64_t micros;
};
constexpr std::uint32_t kWrap = 0xFFFFFFFFu;
constexpr std::size_t kHeader = sizeof(RecordHeader);

// Rounds up to a multiple of 8: 5 gives 8, 8 stays 8. Every record therefore starts on an 8-byte
// boundary.
constexpr std::size_t Padded(std::size_t n) {
    return (n + 7u) & ~std::size_t{7};
}

// The ring's size: a power of two (so that the positions may wrap around), at least 8 KB.
std::size_t RingSize(std::size_t wanted) {
    // 10000 gives 16384; growth ends at 1 GB, whatever was wanted.
    std::size_t size = 8192;
    while (size < wanted && size < (std::size_t{1} << 30)) size <<= 1;
    return size;
}

constexpr std::uint64_t kAskAgainMicros = 1000000;  // a program seen without the driver

}  // namespace

DebugRing::DebugRing(std::size_t bytes) : block_(RingSize(bytes)) {}

bool DebugRing::Copy(const unsigned char* buffer, std::size_t size, std::uint64_t micros) {
    if (size < 4) return false;
    RecordHeader h{};
    std::memcpy(&h.pid, buffer, 4);
    const unsigned char* text = buffer + 4;
    // The search is bounded by the buffer, so text without a NUL is taken up to the buffer's end.
    const void* nul = std::memchr(text, 0, size - 4);
    h.size =
        static_cast<std::uint32_t>(nul != nullptr ? static_cast<const unsigned char*>(nul) - text
                                                  : static_cast<std::ptrdiff_t>(size - 4));
    h.micros = micros;

    const std::size_t capacity = block_.size();
    const std::size_t head = head_.load(std::memory_order_relaxed);
    // Positions count on without being reduced to the block; the mask gives the index, and the
    // unsigned difference stays right even when they overflow. The acquire pairs with Take's
    // release, so space is reused only after its bytes were read.
    const std::size_t used = head - tail_.load(std::memory_order_acquire);
    const std::size_t at = head & (capacity - 1);
    const std::size_t need = kHeader + Padded(h.size);
    // A record is never split across the block's end. With 8192 bytes, index 8152 and 30 bytes of
    // text, 16 + 32 = 48 bytes are needed but 40 remain: those 40 are skipped and the record
    // starts at index 0.
    const std::size_t skip = capacity - at < need ? capacity - at : 0;
    if (used + skip + need > capacity) return false;
    // The marker fills only the size field. It always fits, because positions are multiples of 8
    // and at least 8 bytes remain.
    if (skip != 0) std::memcpy(&block_[at], &kWrap, sizeof(kWrap));
    const std::size_t start = (head + skip) & (capacity - 1);
    std::memcpy(&block_[start], &h, kHeader);
    std::memcpy(&block_[start + kHeader], text, h.size);
    // Copy starts from head_, not from pending_, so each kept copy must be published before the
    // next one or it is overwritten.
    pending_ = head + skip + need;
    return true;
}

void DebugRing::Publish() {
    // The release makes the record's bytes visible to a consumer that reads this head.
    head_.store(pending_, std::memory_order_release);
}

bool DebugRing::Take(RawDebugString* out) {
    const std::size_t capacity = block_.size();
    std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    if (tail == head) return false;
    std::uint32_t size = 0;
    std::memcpy(&size, &block_[tail & (capacity - 1)], sizeof(size));
    // The marker was published together with the record after it, so a record is sure to be
    // waiting at the block's start.
    if (size == kWrap) tail += capacity - (tail & (capacity - 1));
    RecordHeader h{};
    const std::size_t at = tail & (capacity - 1);
    std::memcpy(&h, &block_[at], kHeader);
    out->pid = h.pid;
    out->micros = h.micros;
    out->bytes.assign(reinterpret_cast<const char*>(&block_[at + kHeader]), h.size);
    // Stored last: from here on the capture side may overwrite the bytes just copied out.
    tail_.store(tail + kHeader + Padded(h.size), std::memory_order_release);
    return true;
}

bool CaptureOne(DebugChannel& channel, DebugRing& ring, CaptureCounts& counts, unsigned ms) {
    // A timeout returns without calling Ready, as no string was taken from the buffer.
    if (!channel.WaitData(ms)) return false;
    const std::uint64_t micros = channel.Micros();
    const bool kept = ring.Copy(channel.Buffer(), kDebugBufferSize, micros);
    // The writer (and every writer queued behind it) goes on before the copy is handed on.
    channel.Ready();
    if (kept) {
        ring.Publish();
        counts.taken.fetch_add(1, std::memory_order_relaxed);
    } else {
        counts.lost.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
}

std::vector<std::string> DebugStringLines(const std::string& utf8) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\n') {
            std::string& line = lines.back();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // A new line opens only if text follows, so "a\r\nb\n" gives "a" and "b", and "\n"
            // alone gives one empty line.
            if (i + 1 < utf8.size()) lines.emplace_back();
            continue;
        }
        lines.back() += static_cast<char>(c);
    }
    for (std::string& line : lines) {
        std::string shown;
        for (const char ch : line) {
            const unsigned char c = static_cast<unsigned char>(ch);
            // Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole. A carriage
            // return not dropped above shows as \x0D.
            if ((c < 0x20 && c != '\t') || c == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof(hex), "\\x%02X", c);
                shown += hex;
            } else {
                shown += ch;
            }
        }
        line.swap(shown);
    }
    return lines;
}

TraceBook::TraceBook(ProcessDirectory& processes, DebugDecoder decode, bool all)
    : processes_(processes), decode_(std::move(decode)), all_(all) {}

const TraceBook::Known& TraceBook::Facts(std::uint32_t pid, std::uint64_t micros) {
    auto it = known_.find(pid);
    if (it == known_.end()) {
        Known k;
        k.facts = processes_.Look(pid);
        k.askedMicros = micros;
        // An index rather than a pointer, since programs_ may reallocate as it grows.
        k.seen = programs_.size();
        programs_.push_back({pid, k.facts.known ? k.facts.name : "?", k.facts.hasDriver, 0});
        return known_.emplace(pid, k).first->second;
    }
    Known& k = it->second;
    // Time here is the strings' own stamps, so a process is asked again only when it writes: asked
    // at 200000, it is next asked by a string stamped 1200000 or later.
    if (!k.facts.hasDriver && micros - k.askedMicros >= kAskAgainMicros) {
        const ProcessFacts again = processes_.Look(pid);
        k.askedMicros = micros;
        // A failed look keeps the earlier facts and name, but the wait for the next one starts
        // over.
        if (again.known) {
            k.facts = again;
            programs_[k.seen].program = again.name;
            programs_[k.seen].hasDriver = again.hasDriver;
        }
    }
    return k;
}

std::vector<TraceLine> TraceBook::Add(const RawDebugString& s) {
    const Known& k = Facts(s.pid, s.micros);
    std::vector<std::string> texts = DebugStringLines(decode_ ? decode_(s.bytes) : s.bytes);
    // Counted before the filter, so the program list includes lines that are left out.
    programs_[k.seen].lines += texts.size();
    std::vector<TraceLine> lines;
    if (!all_ && !k.facts.hasDriver) {
        counts_.otherPrograms += texts.size();
        return lines;
    }
    counts_.shown += texts.size();
    for (std::string& text : texts) {
        TraceLine line;
        line.ms = s.micros / 1000;
        line.pid = s.pid;
        line.program = programs_[k.seen].program;
        line.text.swap(text);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string FormatTraceLine(const TraceLine& line) {
    char head[32];
    // The widest 64-bit number has 20 digits; with " ms  " and the NUL that makes 26 of the 32
    // bytes.
    std::snprintf(head, sizeof(head), "%8" PRIu64 " ms  ", line.ms);
    return head + line.program + " (" + std::to_string(line.pid) + ")  " + line.text;
}

namespace {

std::string Lines(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " line" : " lines");
}

}  // namespace

std::string TraceSummary(const TraceCounts& counts, bool all) {
    std::string s = Lines(counts.shown) + " shown";
    if (!all) {
        s += ", " + std::to_string(counts.otherPrograms) + " of other programs left out";
        if (counts.otherPrograms != 0) s += " (--all shows them)";
    }
    if (counts.lost == 0) return s + ", none lost";
    return s + ", " + std::to_string(counts.lost) +
           " lost (the trace could not take them as fast as they came)";
}

}  // namespace setupkit
