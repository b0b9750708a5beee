#pragma once
#include <cstdint>

// A sound device that plays nothing yet takes its sound at the mixing rate:
// where no device opens, or after one went away mid-show, the byte counts go
// on at the wall clock's pace from where they stood, so that the show plays
// on to its end.
struct SilentClock {
    int32_t rate = 0;
    int64_t since = 0;       // wall time (platformClockNanoseconds) it started
    uint64_t startBytes = 0; // the count it started from
};

// The bytes counted by wall time `now`: whole frames of 4 bytes since the
// start, none before it.
uint64_t silentClockBytes(const SilentClock& clock, int64_t now);
