#include "audio/silent_clock.h"

#include "core/platform.h"

uint64_t silentClockBytes(const SilentClock& clock, int64_t now) {
    const int64_t elapsed = now - clock.since;
    if (elapsed <= 0 || clock.rate < 1) return clock.startBytes;
    // Whole seconds and the rest apart, so that the product cannot overflow.
    const auto seconds = static_cast<uint64_t>(elapsed / nanosecondsPerSecond);
    const auto rest = static_cast<uint64_t>(elapsed % nanosecondsPerSecond);
    const auto rate = static_cast<uint64_t>(clock.rate);
    const uint64_t frames = seconds * rate + rest * rate / nanosecondsPerSecond;
    return clock.startBytes + frames * 4;
}
