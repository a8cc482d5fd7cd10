// The fixed component catalogue: kind 1 has the stage's X and Y axes.
#include <cstring>

#include "common/report.h"
#include "common/texts.h"
#include "driver/exports.h"
#include "platform/os.h"

namespace {

constexpr std::int32_t kStageKind = 1;

const char* ComponentName(std::int32_t kind, std::int32_t index) {
    if (kind != kStageKind) return "";
    if (index == 0) return ondak::text::kStageX;
    if (index == 1) return ondak::text::kStageY;
    return "";
}

}  // namespace

extern "C" std::int32_t ONDAK_API GetNumberOfComponents(std::int32_t /*unused*/, std::int32_t kind,
                                                        std::int32_t* count) {
    if (count != nullptr) *count = kind == kStageKind ? 2 : 0;
    return 1;
}

extern "C" std::int32_t ONDAK_API GetComponentName(std::int32_t /*unused*/, std::int32_t kind,
                                                   std::int32_t index, char* buffer,
                                                   std::uint32_t capacity) {
    const char* name = ComponentName(kind, index);
    if (buffer != nullptr) {
        // Bounded copy over exactly the capacity: zero-filled to the end when the name
        // is shorter, cut without a terminator when it is not.
        std::uint32_t i = 0;
        for (; i < capacity && name[i] != 0; ++i) buffer[i] = name[i];
        if (i < capacity) std::memset(buffer + i, 0, capacity - i);
    }
    return name[0] != 0 ? 1 : 0;
}

extern "C" std::int32_t ONDAK_API ContinuousGetUsage(std::int32_t handle, std::int32_t index,
                                                     std::int32_t* usage) {
    ondak::DebugW(ondak::text::kTraceGetUsage);
    if (handle == ondak::kInvalidHandle || usage == nullptr) return 0;
    if (index == 0) {
        *usage = 2;
        return 1;
    }
    if (index == 1) {
        *usage = 3;
        return 1;
    }
    return 0;
}
