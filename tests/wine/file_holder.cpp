// A test program that holds a file open the way another program would, for the Wine tests
// of the settings writer: file_holder PATH ACCESS SHARE, ACCESS "r" or "rw", SHARE any of
// "r", "w", "d" (or "-" for none). It says "held" once the file is open and keeps it open
// until its input ends.
#include <cstdio>
#include <cwchar>

#include "hostkit/win.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: file_holder PATH r|rw r?w?d?|-\n", stderr);
        return 2;
    }
    const DWORD access = GENERIC_READ | (std::wcschr(argv[2], L'w') ? GENERIC_WRITE : 0);
    DWORD share = 0;
    if (std::wcschr(argv[3], L'r')) share |= FILE_SHARE_READ;
    if (std::wcschr(argv[3], L'w')) share |= FILE_SHARE_WRITE;
    if (std::wcschr(argv[3], L'd')) share |= FILE_SHARE_DELETE;
    const HANDLE file = ::CreateFileW(argv[1], access, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("error %lu\n", ::GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    }
    ::CloseHandle(file);
    return 0;
}
