// hostkit: what a Windows-side program needs to drive a real Ondak.dll and watch it.
//
//   hostkit::Driver driver;
//   std::string error;
//   if (!hostkit::LoadDriver(L"C:\\path\\Ondak.dll", &driver, &error)) { ... }
//   if (!driver.missing.empty()) { ... }          // exports not found, by name
//   hostkit::Intercept(driver.module, [](const hostkit::Event& e) { ... }, {});
//   std::int32_t handle = -1;
//   driver.OpenDriver(&handle);                    // every box, debug string and Sleep of
//                                                  // the DLL reaches the listener first
//
// Interception patches the loaded module's import address table: its imports of
// MessageBoxW, OutputDebugStringA, OutputDebugStringW and Sleep are pointed at hostkit's
// own functions, which hand each call to the listener (in order, synchronously, on the
// calling thread, before answering it) and then answer it as the options say. Only the
// intercepted module is affected: the rest of the process calls the real functions.
// With Options::tapLine, its ReadFile and WriteFile are tapped too: each call goes to the
// real function first, and the listener then gets the bytes it actually moved (the
// module sees the same result and the same last-error code as without the tap).
// Patch right after LoadDriver, before the first export call, so that nothing is missed.
// One module is intercepted at a time; a second Intercept replaces the first. The
// listener runs on the thread that made the call; it needs a lock of its own only if
// the DLL is called from several threads at once.
//
// This header does not include <windows.h>, so it may share a translation unit with
// driver/exports.h (whose OpenDriver/CloseDriver clash with the winmm declarations).
// Link the static library ondak_hostkit; it links its programs statically, so that they
// need no MinGW runtime DLL under Wine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostkit/text.h"

namespace hostkit {

// The eight exports of Ondak.dll: stdcall, 32-bit arguments.
using OpenDriverFn = std::int32_t(__stdcall*)(std::int32_t* handle);
using CloseDriverFn = std::int32_t(__stdcall*)(std::int32_t handle);
using GetNumberOfComponentsFn = std::int32_t(__stdcall*)(std::int32_t unused, std::int32_t kind,
                                                         std::int32_t* count);
using GetComponentNameFn = std::int32_t(__stdcall*)(std::int32_t unused, std::int32_t kind,
                                                    std::int32_t index, char* buffer,
                                                    std::uint32_t capacity);
using ContinuousGetUsageFn = std::int32_t(__stdcall*)(std::int32_t handle, std::int32_t index,
                                                      std::int32_t* usage);
using ContinuousGetPositionFn = std::int32_t(__stdcall*)(std::int32_t handle, std::int32_t index,
                                                         double* position);
using ContinuousGetRangeFn = std::int32_t(__stdcall*)(std::int32_t handle, std::int32_t index,
                                                      double* lower, double* upper);
using ContinuousSetPositionFn = std::int32_t(__stdcall*)(std::int32_t handle, std::int32_t index,
                                                         double target);

// A loaded driver. A member is null when the DLL lacks that export.
struct Driver {
    void* module = nullptr;  // the HMODULE
    OpenDriverFn OpenDriver = nullptr;
    CloseDriverFn CloseDriver = nullptr;
    GetNumberOfComponentsFn GetNumberOfComponents = nullptr;
    GetComponentNameFn GetComponentName = nullptr;
    ContinuousGetUsageFn ContinuousGetUsage = nullptr;
    ContinuousGetPositionFn ContinuousGetPosition = nullptr;
    ContinuousGetRangeFn ContinuousGetRange = nullptr;
    ContinuousSetPositionFn ContinuousSetPosition = nullptr;
    std::vector<std::string> missing;  // names of the exports that were not found
};

// The export names, in the order of the Driver members.
extern const char* const kExportNames[8];

// LoadLibraryW(path), then GetProcAddress for each export by name. False (and *error
// set) only when the DLL does not load; missing exports are listed in driver->missing.
bool LoadDriver(const std::wstring& path, Driver* driver, std::string* error);

// FreeLibrary; removes the interception first if it is on this module.
void UnloadDriver(Driver* driver);

// One intercepted call of the DLL.
struct Event {
    enum class Kind { Box, DebugA, DebugW, Sleep, Read, Write };
    Kind kind = Kind::DebugW;
    std::uint64_t micros = 0;  // since Intercept, from the performance counter
    // Box: owner window, text, caption (null pointer -> hasCaption false), flags.
    std::uintptr_t owner = 0;
    std::wstring text;  // Box text, DebugW text
    bool hasText = true;
    std::wstring caption;
    bool hasCaption = false;
    std::uint32_t flags = 0;
    std::string bytes;               // DebugA text, as the 8-bit bytes given; Read, Write:
                                     // the bytes the call moved (none when it failed)
    std::uint32_t milliseconds = 0;  // Sleep
    // Read, Write: the file handle, and whether the call succeeded (a read that succeeds
    // with no bytes is a serial line's time-out).
    std::uintptr_t handle = 0;
    bool ok = true;
};

using Listener = std::function<void(const Event&)>;

struct Options {
    bool showBoxes = false;      // false: answer each box at once with boxAnswer, show nothing
    std::int32_t boxAnswer = 1;  // IDOK
    bool passSleep = true;       // false: record each Sleep and return at once
    // true: each debug string is passed on to the real OutputDebugStringA/W after the
    // listener, so that a collector of the session's debug output sees it too
    bool passDebug = false;
    // true: the module's ReadFile and WriteFile are tapped (Event::Kind::Read and Write,
    // after the real call; overlapped calls are passed on untold)
    bool tapLine = false;
};

// Patches the module's imports of the four functions (and, with Options::tapLine, of
// ReadFile and WriteFile). Returns true when the four were found and patched; *patched
// (optional) receives the names patched, *error what failed.
// A module that does not import a function cannot call it, so a name missing from
// *patched is a fact about the DLL, not a hole in the record.
bool Intercept(void* module, Listener listener, const Options& options,
               std::vector<std::string>* patched = nullptr, std::string* error = nullptr);

// Whether the boxes the DLL shows from now on are shown (Options::showBoxes), changed while
// intercepted: a listener may call it for the box it is told of.
void ShowBoxes(bool show);

// Puts the original import addresses back. Harmless when nothing is intercepted.
void StopIntercept();

// Points the module's import of `name` (every slot of it) at `hook`, for a fault that
// the platform cannot be made to produce; *original (optional) receives the address it
// had, for passing calls on. False when the module does not import `name`. Call it after
// Intercept, which undoes earlier patches; StopIntercept and UnloadDriver undo it.
bool PatchImport(void* module, const char* name, void* hook, void** original = nullptr);

// Handles of this process, to prove that nothing was left open.
struct HandleInfo {
    std::uint32_t value = 0;
    std::wstring type;  // the object type ("File", "Key", "Event", ...), empty if unknown
    std::wstring name;  // the object name if the system gives one
};
std::uint32_t ProcessHandleCount();  // GetProcessHandleCount; 0 if it fails
// Every open handle of this process, by value. Found by asking the system for each
// handle value in turn, up to the process's handle count (so the list is complete).
std::vector<HandleInfo> ListHandles();

// Wide text from UTF-8 (Utf8, the other way, is in text.h).
std::wstring Widen(const std::string& utf8);

// The running program's own file (GetModuleFileNameW), and the path of `name` in its folder
// ("C:\Program Files\Ondak\Ondak.dll" beside the tool).
std::wstring ProgramPath();
std::wstring BesideProgram(const wchar_t* name);

}  // namespace hostkit
