// The driver allocates nothing on the heap: every buffer it uses is fixed and on the
// stack. Each export is called on the fake while operator new (and, under the address
// sanitizer, every malloc through its allocator hooks) is counted. What the fake does
// inside a seam call (its records, the controller's answers) is the test machine's
// work, not the driver's, and is left out: counting pauses while a seam call runs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "driver/exports.h"
#include "fault_support.h"
#include "platform/fake/fake_os.h"

#if defined(__SANITIZE_ADDRESS__)
#define ONDAK_COUNT_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ONDAK_COUNT_MALLOC 1
#endif
#endif

namespace {

bool g_counting = false;
long g_news = 0;
long g_mallocs = 0;

bool Counting() {
    return g_counting && ondak::fake::SeamDepth() == 0;
}

void* Allocate(std::size_t size) {
    if (Counting()) ++g_news;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

#if defined(ONDAK_COUNT_MALLOC)
void MallocHook(const volatile void* /*ptr*/, std::size_t /*size*/) {
    if (Counting()) ++g_mallocs;
}
void FreeHook(const volatile void* /*ptr*/) {}
#endif

}  // namespace

#if defined(ONDAK_COUNT_MALLOC)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

// The replaceable global allocation functions, counting; the aligned forms are left to
// the runtime, which pairs them with its own aligned deallocation.
void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    if (Counting()) ++g_news;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    if (Counting()) ++g_news;
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t /*size*/) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t /*size*/) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept {
    std::free(p);
}

namespace ondak::faults {
namespace {

struct Count {
    long news = 0;
    long mallocs = 0;
};

// Installs the allocator hooks once for the whole process (each install adds a hook).
void HookMalloc() {
#if defined(ONDAK_COUNT_MALLOC)
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;
    EXPECT_TRUE(hooked);
#endif
}

// Counts the allocations made while `call` runs, outside the fake's seam calls.
template <typename F>
Count Measure(F&& call) {
    HookMalloc();
    g_news = 0;
    g_mallocs = 0;
    g_counting = true;
    call();
    g_counting = false;
    return {g_news, g_mallocs};
}

bool MallocCounted() {
#if defined(ONDAK_COUNT_MALLOC)
    return true;
#else
    return false;
#endif
}

// The instrument itself: it sees an allocation of the test's own, and none of the fake's.
TEST(Allocations, CountingSeesTheCallersAllocationsButNotTheFakes) {
    fake::FakeOs::Get().Reset();
    const Count own = Measure([] {
        void* volatile p = ::operator new(16);
        ::operator delete(p);
        void* volatile q = std::malloc(16);
        std::free(q);
    });
    EXPECT_EQ(own.news, 1);
    if (MallocCounted()) {
        EXPECT_EQ(own.mallocs, 2);  // operator new's malloc, and the other
    }
    const Count fakes = Measure([] {
        // The fake records this call in its journal and debug list: heap work.
        os::OutputDebugStringA("a debug line long enough not to fit a short-string buffer\n");
    });
    EXPECT_EQ(fakes.news, 0);
    EXPECT_EQ(fakes.mallocs, 0);
    EXPECT_EQ(fake::FakeOs::Get().debug.size(), 1u);
}

struct ExportCall {
    std::string name;
    World world;
    bool open;  // the call needs a line that OpenDriver opened first
    std::function<int(std::int32_t handle)> call;
};

World Stage(const std::string& baud, const std::string& home) {
    World w;
    w.config = ValidSettings({{"port/baudrate", baud}, {"MM/home on startup", home}});
    w.answers = {{"/1 0 warnings", {"@01 0 OK IDLE -- WR"}},
                 {"/1 0 tools findrange", {"@01 0 OK BUSY WR 0"}},
                 {"/1 0 warnings clear", {"@01 0 OK IDLE -- WV"}},
                 {"/1 0 ", {"@01 0 OK BUSY -- 0", "@01 0 OK IDLE -- 0"}},
                 {"/1 2 get pos", {"@01 2 OK IDLE -- -1234:5F"}},
                 {"/1 2 get limit.min", {"@01 2 OK IDLE WR 0"}},
                 {"/1 2 get limit.max", {"@01 2 OK IDLE -- 500"}},
                 {"/1 2 move abs 500", {"@01 2 OK BUSY -- 0"}},
                 {"/1 1 get limit.min", {"@01 1 OK IDLE -- BADAXIS"}},
                 {"/1 1 move abs 7", {"@01 1 OK IDLE -- PARKED"}}};
    return w;
}

std::vector<ExportCall> ExportCalls() {
    World fresh = Stage("115200", "if necessary");
    fresh.folderExists = false;
    fresh.hasFile = false;
    World noPort = Stage("115200", "never");
    noPort.portBroken = true;
    const World ready = Stage("115200", "never");
    std::vector<ExportCall> calls = {
        {"OpenDriver, fresh machine, homing", fresh, false,
         [](std::int32_t) {
             std::int32_t h = 0;
             return OpenDriver(&h);
         }},
        {"OpenDriver, always homing at 9600", Stage("9600", "always"), false,
         [](std::int32_t) {
             std::int32_t h = 0;
             return OpenDriver(&h);
         }},
        {"OpenDriver, port set-up fails", noPort, false,
         [](std::int32_t) {
             std::int32_t h = 0;
             return OpenDriver(&h);
         }},
        {"OpenDriver, invalid baud rate", Stage("300", "never"), false,
         [](std::int32_t) {
             std::int32_t h = 0;
             return OpenDriver(&h);
         }},
        {"CloseDriver", ready, true, [](std::int32_t h) { return CloseDriver(h); }},
        {"GetNumberOfComponents", ready, false,
         [](std::int32_t) {
             std::int32_t n = 0;
             return GetNumberOfComponents(0, 1, &n);
         }},
        {"GetComponentName", ready, false,
         [](std::int32_t) {
             char name[64];
             return GetComponentName(0, 1, 1, name, sizeof name);
         }},
        {"ContinuousGetUsage", ready, true,
         [](std::int32_t h) {
             std::int32_t usage = 0;
             return ContinuousGetUsage(h, 0, &usage);
         }},
        {"ContinuousGetPosition", ready, true,
         [](std::int32_t h) {
             double position = 0;
             return ContinuousGetPosition(h, 0, &position);
         }},
        {"ContinuousGetRange, flagged reply", ready, true,
         [](std::int32_t h) {
             double lower = 0;
             double upper = 0;
             return ContinuousGetRange(h, 0, &lower, &upper);
         }},
        {"ContinuousSetPosition, clamped", ready, true,
         [](std::int32_t h) { return ContinuousSetPosition(h, 0, 900.5); }},
        {"ContinuousSetPosition, invalid axis and parked", ready, true,
         [](std::int32_t h) { return ContinuousSetPosition(h, 1, 7.9); }},
    };
    return calls;
}

TEST(Allocations, NoExportAllocatesOnTheHeap) {
    for (const ExportCall& c : ExportCalls()) {
        SCOPED_TRACE(c.name);
        Arrange(c.world);
        std::int32_t handle = kInvalidHandle;
        if (c.open) {
            ASSERT_EQ(OpenDriver(&handle), 1);
            ASSERT_NE(handle, kInvalidHandle);
        }
        const std::size_t calls = fake::FakeOs::Get().journal.size();
        const Count n = Measure([&] { c.call(handle); });
        // The call did its work: at least its trace line or an exchange went through the
        // seam, or it is one of the two catalogue calls that need none.
        EXPECT_TRUE(fake::FakeOs::Get().journal.size() > calls ||
                    c.name.rfind("GetNumberOf", 0) == 0 || c.name.rfind("GetComponent", 0) == 0);
        EXPECT_EQ(n.news, 0);
        EXPECT_EQ(n.mallocs, 0);
        if (MallocCounted()) {
            std::printf("[ alloc    ] %s: %ld operator new, %ld malloc\n", c.name.c_str(), n.news,
                        n.mallocs);
        } else {
            std::printf("[ alloc    ] %s: %ld operator new (malloc not counted)\n", c.name.c_str(),
                        n.news);
        }
        std::string key = "allocations_" + c.name;
        for (char& ch : key) {
            if (std::isalnum(static_cast<unsigned char>(ch)) == 0) ch = '_';
        }
        RecordProperty(key, static_cast<int>(n.news + n.mallocs));
    }
}

}  // namespace
}  // namespace ondak::faults
