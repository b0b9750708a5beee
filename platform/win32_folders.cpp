// The program's folder and the working folder on Windows: the Win32 edge,
// and the in-memory edge where the Windows build's offline tools use it.
#include <windows.h>

#include <cstring>

#include "core/platform.h"

// Both with the separator at the end, as the show joins a file name on.
bool platformProgramFolder(char* folder, size_t capacity) {
    const DWORD length = GetModuleFileNameA(nullptr, folder, static_cast<DWORD>(capacity));
    if (length == 0 || length >= capacity) return false;
    char* lastSeparator = std::strrchr(folder, '\\');
    if (lastSeparator == nullptr) return false;
    lastSeparator[1] = '\0';
    return true;
}

bool platformWorkingFolder(char* folder, size_t capacity) {
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(capacity), folder);
    if (length == 0 || length + 2 > capacity) return false;
    if (folder[length - 1] != '\\') {
        folder[length] = '\\';
        folder[length + 1] = '\0';
    }
    return true;
}
