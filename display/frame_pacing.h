#pragma once
#include <cstdint>

#include "core/platform.h"

// The pace of the flips, for displays that do not hold it themselves (no
// vsync, a refresh rate that is unknown or faster than the show's). Times are
// in nanoseconds of a steady clock (platformClockNanoseconds).

// The show steps once per frame and was timed for 60 frames a second.
constexpr int64_t showFramePeriod = nanosecondsPerSecond / 60;

struct FramePacer {
    int64_t period = 0;     // nanoseconds between flips; 0 leaves the pace to the display
    bool started = false;   // a flip has been scheduled
    int64_t nextFlip = 0;   // earliest time of the next flip, once started
};

// Called right before a flip at time `now`: returns the time the flip is to
// wait for (`now` itself when it may go at once) and schedules the next one a
// period after it. A flip that comes late by less than a period keeps the
// cadence, so the next one comes early and the rate stays; one a whole period
// late or more (a stall) starts afresh from itself, instead of rushing out
// frames to catch up.
int64_t framePacerNextFlip(FramePacer* pacer, int64_t now);

// The time at which a flip asked for at `now` would be made, without
// scheduling anything: the next deadline, or `now` when it has passed or
// nothing is scheduled yet.
int64_t framePacerFlipTime(const FramePacer* pacer, int64_t now);

// Right before a flip: sleeps (platformSleepUntil) until the flip's time.
void framePacerWait(FramePacer* pacer);
