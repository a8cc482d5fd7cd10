// The eight functions the host calls, by plain names with the stdcall convention.
// This header must stay free of <windows.h>, whose winmm part declares other functions
// named OpenDriver and CloseDriver.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define ONDAK_API __stdcall
#else
#define ONDAK_API
#endif

extern "C" {

std::int32_t ONDAK_API OpenDriver(std::int32_t* handle);
std::int32_t ONDAK_API CloseDriver(std::int32_t handle);

std::int32_t ONDAK_API GetNumberOfComponents(std::int32_t unused, std::int32_t kind,
                                             std::int32_t* count);
std::int32_t ONDAK_API GetComponentName(std::int32_t unused, std::int32_t kind, std::int32_t index,
                                        char* buffer, std::uint32_t capacity);
std::int32_t ONDAK_API ContinuousGetUsage(std::int32_t handle, std::int32_t index,
                                          std::int32_t* usage);

std::int32_t ONDAK_API ContinuousGetPosition(std::int32_t handle, std::int32_t index,
                                             double* position);
std::int32_t ONDAK_API ContinuousGetRange(std::int32_t handle, std::int32_t index, double* lower,
                                          double* upper);
std::int32_t ONDAK_API ContinuousSetPosition(std::int32_t handle, std::int32_t index,
                                             double target);
}
