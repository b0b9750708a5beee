#pragma once
#include <cstddef>
#include <cstdint>

// Process-wide services of the platform edge. Each platform library (SDL2,
// Win32, virtual) defines these; exactly one is linked into a program.

// Ends the process at once with the given code, without running static
// destructors (another thread may still be mixing).
[[noreturn]] void platformExitProcess(int code);

// The process is about to end at the user's word (Escape, closing the
// window): whatever sound the edge is playing stops at once, before the
// display is released, which can take a tenth of a second. The song itself
// is left as it is.
void platformSilenceSound();

// Shows a message with one OK button and no owner window, and also writes
// "caption: text" to standard error. Returns when the user has answered.
void platformShowMessage(const char* text, const char* caption);

// The folder the program's own file lies in, and the working folder: each as
// a full path ending with its separator ('/', or '\\' on Windows), written
// into `folder` (`capacity` bytes with the final 0). False where there is no
// such folder (the web page has no program file) or it does not fit.
bool platformProgramFolder(char* folder, size_t capacity);
bool platformWorkingFolder(char* folder, size_t capacity);

// Yields the processor for about the given number of milliseconds (0 = yield).
void platformSleep(uint32_t milliseconds);

constexpr int64_t nanosecondsPerSecond = 1'000'000'000;
constexpr int64_t nanosecondsPerMillisecond = 1'000'000;

// A steady clock, in nanoseconds from an arbitrary start.
int64_t platformClockNanoseconds();

// Sleeps until platformClockNanoseconds() reads at least `deadline`; returns
// at once when that time has passed.
void platformSleepUntil(int64_t deadline);

// The CPU time the whole process (every thread) has used so far, in
// nanoseconds.
int64_t platformProcessCpuNanoseconds();
