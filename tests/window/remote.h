// Memory in another process, for the messages whose argument is a pointer that Windows does
// not carry across processes (the common controls' own messages: list views, tabs, headers).
#pragma once

#include <cstddef>

#include "hostkit/win.h"

namespace robot {

class Remote {
  public:
    Remote(DWORD pid, std::size_t size) {
        process_ =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_ != nullptr) {
            at_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
        }
    }
    ~Remote() {
        if (at_ != nullptr) VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
        if (process_ != nullptr) CloseHandle(process_);
    }
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;
    bool Ok() const { return at_ != nullptr; }
    char* At(std::size_t offset = 0) const { return static_cast<char*>(at_) + offset; }
    LPARAM Arg(std::size_t offset = 0) const { return reinterpret_cast<LPARAM>(At(offset)); }
    bool Write(std::size_t offset, const void* data, std::size_t size) const {
        return WriteProcessMemory(process_, At(offset), data, size, nullptr) != FALSE;
    }
    bool Read(std::size_t offset, void* data, std::size_t size) const {
        return ReadProcessMemory(process_, At(offset), data, size, nullptr) != FALSE;
    }

  private:
    HANDLE process_ = nullptr;
    void* at_ = nullptr;
};

}  // namespace robot
