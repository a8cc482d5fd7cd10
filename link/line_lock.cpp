#include "link/line_lock.h"

#include <cstdint>

#include "platform/os.h"

namespace ondak {
namespace {

// The lock's state, moved only by compare-exchange: absent, being created by one
// thread, ready. The zero of a freshly loaded library is "absent".
constexpr std::int32_t kAbsent = 0;
constexpr std::int32_t kCreating = 1;
constexpr std::int32_t kReady = 2;

volatile std::int32_t g_state = kAbsent;
os::CriticalSection g_lock;

// No spinning: the holder keeps the lock for a whole exchange, milliseconds rather than
// the microseconds a spin could bridge. The high bit has XP create the section's wait
// event now, where a failure is reported, rather than in EnterCriticalSection, which
// cannot report one; later systems ignore it.
constexpr std::uint32_t kSpinCount = 0x80000000u;

// The wait of a thread that finds another one creating the lock. Creating it takes
// microseconds; 1 ms rather than 0 lets a creator of lower priority run.
constexpr std::uint32_t kCreationWaitMs = 1;

}  // namespace

LinkResult CreateLineLock() {
    for (;;) {
        const std::int32_t seen = os::InterlockedCompareExchange(&g_state, kCreating, kAbsent);
        if (seen == kReady) return LinkResult::kOk;
        if (seen == kAbsent) break;  // this thread creates it
        os::Sleep(kCreationWaitMs);
    }
    const bool made = os::InitializeCriticalSectionAndSpinCount(&g_lock, kSpinCount);
    os::InterlockedExchange(&g_state, made ? kReady : kAbsent);
    return made ? LinkResult::kOk : LinkResult::kNoLock;
}

LineGuard::LineGuard() : held_(CreateLineLock() == LinkResult::kOk) {
    if (held_) os::EnterCriticalSection(&g_lock);
}

LineGuard::~LineGuard() {
    if (held_) os::LeaveCriticalSection(&g_lock);
}

}  // namespace ondak
