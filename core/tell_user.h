#pragma once
#include <cstdarg>
#include <cstdio>

// One line to whoever started lumen, on standard error, "lumen: " first: why
// the program cannot go on, or what it goes on without. Written at once, so
// that it is there even when the process ends right after (or a message box
// waits for its OK).
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void tellUser(const char* format, ...) {
    std::fputs("lumen: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
