#include "thread_priority.h"

#include <SDL.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Below the sound servers' own real-time threads (PulseAudio's device
// threads take 5, PipeWire's far more), so that the server's work comes
// first, and above every ordinary thread, busy ones included. The threads
// sleep between short pieces of work.
constexpr int soundThreadRealtimePriority = 4;

}  // namespace

void raiseSoundThreadPriority() {
    sched_param parameters{};
    parameters.sched_priority = soundThreadRealtimePriority;
    // Not inherited by anything the thread might start.
    if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0) return;
    const auto thread = static_cast<Sint64>(syscall(SYS_gettid));
    if (SDL_LinuxSetThreadPriorityAndPolicy(thread, SDL_THREAD_PRIORITY_TIME_CRITICAL, SCHED_RR) == 0) return;
    SDL_LinuxSetThreadPriorityAndPolicy(thread, SDL_THREAD_PRIORITY_TIME_CRITICAL, SCHED_OTHER);
}
