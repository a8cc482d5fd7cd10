#include "setupkit/batch_exchange.h"

#include <algorithm>
#include <cstring>

namespace setupkit {

namespace {

// The longest a read waits before the batch looks at `stop` again.
constexpr double kLookEveryS = 0.05;
// A query asked alone that got a line that is no answer ends once nothing has come for this
// long (ten bytes at the slowest rate, and a little): the rest of that noise would only
// spoil the next query, and a port of noise costs no more than its bytes.
constexpr double kQuietS = 0.015;

double WireSeconds(std::uint32_t rate, int bytes) {
    return static_cast<double>(bytes * kBitsPerByte) / rate;
}

// Splits what arrives into lines and assigns each answer to the device it names.
class Assigner {
  public:
    Assigner(const std::vector<Addressed>& queries, BatchOutcome* out)
        : queries_(queries), out_(out) {}

    // Returns true when an answer was complete in `data`.
    bool Feed(const char* data, int n, double at) {
        bool answer = false;
        for (int i = 0; i < n; ++i) {
            pending_.push_back(data[i]);
            if (data[i] == '\n') {
                answer = Line(at) || answer;
            } else if (pending_.size() >= static_cast<std::size_t>(ondak::kLineBytes)) {
                // No line end within the longest line: noise.
                Garbled(pending_);
                pending_.clear();
            }
        }
        return answer;
    }

    bool LineSeen() const { return lineSeen_; }

    // The bytes left without a line end at the end of the wait.
    void Finish() {
        if (!pending_.empty()) Garbled(pending_);
        pending_.clear();
    }

  private:
    bool Line(double at) {
        lineSeen_ = true;
        const std::string bytes = pending_;
        pending_.clear();
        // The driver's framing: the last two bytes (the "\r\n") are not part of the text.
        if (bytes.size() < 2) {
            Garbled(bytes);
            return false;
        }
        Answer a;
        a.sent = true;
        a.answered = true;
        a.line = bytes.substr(0, bytes.size() - 2);
        a.seconds = at;
        if (ondak::DecodeReply(a.line.c_str(), &a.reply) != 0 || a.reply.kind != '@') {
            Garbled(bytes);
            return false;
        }
        ondak::DropChecksum(a.reply.data);
        a.accepted = true;
        bool named = false;
        for (std::size_t i = 0; i < queries_.size(); ++i) {
            if (queries_[i].device != a.reply.device || queries_[i].axis != a.reply.axis) continue;
            named = true;
            // The first answer that names a query's device and axis is its answer.
            if (out_->answers[i].accepted) continue;
            out_->answers[i] = a;
            return true;
        }
        if (named) return true;
        const bool known =
            std::any_of(out_->unasked.begin(), out_->unasked.end(),
                        [&a](const Answer& u) { return u.reply.device == a.reply.device; });
        if (!known) out_->unasked.push_back(a);
        return true;
    }

    void Garbled(const std::string& bytes) {
        if (!out_->garbled) out_->garbledBytes = bytes;
        out_->garbled = true;
    }

    std::vector<Addressed> queries_;
    BatchOutcome* out_;
    std::string pending_;
    bool lineSeen_ = false;
};

}  // namespace

double QueryWait(std::uint32_t rate, int commandBytes) {
    return WireSeconds(rate, commandBytes + kLongestAnswerBytes) + kAnswerMarginS;
}

double BatchWait(std::uint32_t rate, int queries, int commandBytes) {
    return WireSeconds(rate, queries * commandBytes + kLongestAnswerBytes) + kAnswerMarginS;
}

BatchOutcome RunBatch(SerialLine& line, std::uint32_t rate,
                      const std::vector<std::int32_t>& devices, const char* command, bool purge,
                      const std::function<bool()>& stop) {
    std::vector<Addressed> queries;
    for (std::int32_t d : devices) queries.push_back(Addressed{d, 0});
    return RunQueries(line, rate, queries, command, purge, stop);
}

BatchOutcome RunQueries(SerialLine& line, std::uint32_t rate, const std::vector<Addressed>& queries,
                        const char* command, bool purge, const std::function<bool()>& stop,
                        double extraS) {
    BatchOutcome out;
    out.answers.resize(queries.size());
    Assigner assign(queries, &out);
    auto stopped = [&stop]() { return stop && stop(); };
    char buffer[ondak::kLineBytes * 4];
    const int room = static_cast<int>(sizeof buffer);

    if (purge) line.Purge(false);
    const double start = line.Now();
    int bytes = 0;
    for (const Addressed& q : queries) {
        ondak::CommandLine text;
        bytes += std::max(0, ondak::FormatCommandLine(q.device, q.axis, command, text));
    }
    double end = start + WireSeconds(rate, bytes + kLongestAnswerBytes) + kAnswerMarginS + extraS;
    const double longest = WireSeconds(rate, kLongestAnswerBytes) + kAnswerMarginS;
    auto take = [&](double waitS) -> bool {
        const int got = line.Read(buffer, room, waitS);
        if (got < 0) {
            out.failed = true;
            return false;
        }
        const double now = line.Now();
        if (got > 0 && assign.Feed(buffer, got, now - start)) end = std::max(end, now + longest);
        if (got > 0 && queries.size() == 1 && out.garbled && assign.LineSeen()) {
            end = std::min(end, now + kQuietS);
        }
        return true;
    };
    auto allAnswered = [&out]() {
        return std::all_of(out.answers.begin(), out.answers.end(),
                           [](const Answer& a) { return a.accepted; });
    };

    for (std::size_t i = 0; i < queries.size(); ++i) {
        if (stopped()) {
            out.stopped = true;
            break;
        }
        ondak::CommandLine text;
        const int n = ondak::FormatCommandLine(queries[i].device, queries[i].axis, command, text);
        if (n <= 0) continue;
        if (!line.Write(text, n)) {
            out.failed = true;
            break;
        }
        out.answers[i].sent = true;
        ++out.sent;
        // What has come meanwhile, without waiting.
        if (!take(0)) break;
    }
    while (!out.failed && !out.stopped) {
        if (stopped()) {
            out.stopped = true;
            break;
        }
        // Every device asked has answered: nothing more is waited for.
        if (allAnswered()) break;
        const double left = end - line.Now();
        if (left <= 0) break;
        if (!take(std::min(left, kLookEveryS))) break;
    }
    if (out.stopped) {
        // The rest of the batch is abandoned: what is not yet sent goes, and so does what
        // came.
        line.Purge(true);
    } else {
        assign.Finish();
    }
    out.seconds = line.Now() - start;
    out.wait = end - start;
    for (Answer& a : out.answers) {
        if (!a.accepted) a.seconds = out.seconds;
    }
    return out;
}

}  // namespace setupkit
