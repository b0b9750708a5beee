// The program's folder and the working folder where the system is POSIX:
// the Linux edges (SDL2 and the in-memory one) and the web page, whose
// in-memory file system has a working folder but no program file.
#include <unistd.h>

#include <cstring>

#include "core/platform.h"

namespace {

// Adds the separator, where there is room for it.
bool endWithSeparator(char* folder, size_t length, size_t capacity) {
    if (length == 0 || folder[length - 1] != '/') {
        if (length + 2 > capacity) return false;
        folder[length++] = '/';
        folder[length] = '\0';
    }
    return true;
}

}  // namespace

bool platformProgramFolder(char* folder, size_t capacity) {
    if (capacity < 2) return false;
    const ssize_t length = readlink("/proc/self/exe", folder, capacity - 1);
    if (length <= 0 || static_cast<size_t>(length) >= capacity - 1) return false;
    folder[length] = '\0';
    char* lastSeparator = std::strrchr(folder, '/');
    if (lastSeparator == nullptr) return false;
    lastSeparator[1] = '\0';
    return true;
}

bool platformWorkingFolder(char* folder, size_t capacity) {
    if (capacity < 2 || getcwd(folder, capacity - 1) == nullptr) return false;
    return endWithSeparator(folder, std::strlen(folder), capacity);
}
