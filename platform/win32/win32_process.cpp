// Process services on Windows: ending the process, the one message box, and
// sleeping; and the console of the shell that started the program.
#include "core/platform.h"

#include "audio/sound.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// A program with windows of its own gets no console: started from a command
// prompt, what it writes (--help, an unknown option, the reports the
// environment asks for) would be lost. Its standard output and error go to
// the prompt's console instead, unless they lead somewhere already (a pipe, a
// file). Done before main, so that the first line written finds them.
bool hasHandle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

bool writeToParentConsole() {
    const bool outputMissing = !hasHandle(STD_OUTPUT_HANDLE);
    const bool errorMissing = !hasHandle(STD_ERROR_HANDLE);
    if ((!outputMissing && !errorMissing) || !AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    if (outputMissing) std::freopen("CONOUT$", "w", stdout);
    if (errorMissing) std::freopen("CONOUT$", "w", stderr);
    return true;
}

[[maybe_unused]] const bool consoleAttached = writeToParentConsole();

}  // namespace

void platformExitProcess(int code) {
    // The mixing thread runs at time-critical priority and spends much of its
    // life inside the wave driver's calls. ExitProcess would end it wherever
    // it stands and then let the driver close its device on the way out,
    // which can bring the process down with a crash instead of the exit
    // code. So the thread finishes its block and the device is closed first
    // (nothing is open when the sound device never opened).
    soundClose();
    ExitProcess(static_cast<UINT>(code));
}

void platformSilenceSound() { soundClose(); }

void platformShowMessage(const char* text, const char* caption) {
    // Written first, so that a log or a test sees the message even while the
    // box is still waiting for its OK.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    MessageBoxA(nullptr, text, caption, MB_OK);
}

void platformSleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}

namespace {

// Waitable timers and FILETIME both count in 100-nanosecond units.
constexpr int64_t nanosecondsPerWindowsUnit = 100;

// Windows 10 (from 1803) has waitable timers that keep well under a
// millisecond; where that flag is refused, a plain timer serves, to the
// millisecond that the display's timeBeginPeriod(1) gives.
constexpr DWORD createWaitableTimerHighResolution = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

HANDLE createSleepTimer() {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, createWaitableTimerHighResolution, TIMER_ALL_ACCESS);
    if (timer == nullptr) {
        timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    return timer;
}

}  // namespace

int64_t platformClockNanoseconds() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    const int64_t perSecond = frequency.QuadPart;
    const int64_t seconds = now.QuadPart / perSecond;
    const int64_t rest = now.QuadPart % perSecond;
    return seconds * nanosecondsPerSecond + rest * nanosecondsPerSecond / perSecond;
}

void platformSleepUntil(int64_t deadline) {
    // Made on first use and kept for the life of the process.
    static const HANDLE timer = createSleepTimer();
    const int64_t remaining = deadline - platformClockNanoseconds();
    if (remaining <= 0) {
        return;
    }
    LARGE_INTEGER due;
    due.QuadPart = -(remaining / nanosecondsPerWindowsUnit);  // negative: relative to now
    if (timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(timer, INFINITE);
    } else {
        Sleep(static_cast<DWORD>(remaining / nanosecondsPerMillisecond));
    }
}

int64_t platformProcessCpuNanoseconds() {
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) {
        return 0;
    }
    const auto units = [](const FILETIME& time) {
        return (static_cast<int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return (units(kernel) + units(user)) * nanosecondsPerWindowsUnit;
}
