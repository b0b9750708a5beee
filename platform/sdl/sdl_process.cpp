// Process services on SDL2: sleeping, the one message box, ending the process.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <time.h>

#include "core/platform.h"
#include "sdl_audio.h"

void platformExitProcess(int code) {
    // Escape and closing the window end the process with the device open.
    sdlAudioWriteReport();
    std::fflush(stdout);
    std::fflush(stderr);
    // The mixing thread may still be running: end everything at once, without
    // static destructors pulling state from under it.
    std::_Exit(code);
}

void platformSilenceSound() { sdlAudioSilence(); }

void platformShowMessage(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    // A box only where a desktop can show it; without one the line above is
    // the whole message.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0')) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr);
    }
}

void platformSleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else {
        SDL_Delay(milliseconds);
    }
}

namespace {

int64_t readClock(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

}  // namespace

int64_t platformClockNanoseconds() {
    return readClock(CLOCK_MONOTONIC);
}

// The deadline is absolute, so time lost before falling asleep or to a
// signal does not push the wake-up later.
void platformSleepUntil(int64_t deadline) {
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadline / nanosecondsPerSecond);
    until.tv_nsec = static_cast<long>(deadline % nanosecondsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

int64_t platformProcessCpuNanoseconds() {
    return readClock(CLOCK_PROCESS_CPUTIME_ID);
}
