/*
 * Keeps the FramePacer's flip schedule: framePacerNextFlip advances the deadline,
 * framePacerFlipTime only reads it, and framePacerWait sleeps until the returned time.
 */
#include "display/frame_pacing.h"

int64_t framePacerNextFlip(FramePacer* pacer, int64_t now) {
    if (pacer->period <= 0) {
        return now;
    }
    if (!pacer->started) {
        pacer->started = true;
        pacer->nextFlip = now + pacer->period;
        return now;
    }
    const int64_t flip = now > pacer->nextFlip ? now : pacer->nextFlip;
    // With period 16 and nextFlip 100, a flip at 110 sets nextFlip 116, keeping the cadence; a
    // flip at 120 restarts it at 136.
    if (flip >= pacer->nextFlip + pacer->period) {
        pacer->nextFlip = flip + pacer->period;
    } else {
        pacer->nextFlip += pacer->period;
    }
    return flip;
}

int64_t framePacerFlipTime(const FramePacer* pacer, int64_t now) {
    if (pacer->period <= 0 || !pacer->started) return now;
    return now > pacer->nextFlip ? now : pacer->nextFlip;
}

void framePacerWait(FramePacer* pacer) {
    const int64_t now = platformClockNanoseconds();
    const int64_t flip = framePacerNextFlip(pacer, now);
    if (flip > now) {
        platformSleepUntil(flip);
    }
}
