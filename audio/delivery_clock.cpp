/*
 * Turns the device callback's deliveries into an origin: the wall time at which frame 0 would have
 * played had the device never paused. Frames heard at a moment are the time elapsed since that
 * origin times the rate, never more than delivered. The first delivery puts the origin one device
 * buffer ahead of now. A later delivery that comes after everything given has played moves it on
 * by that lateness. With maxHeldFrames set, it is pulled back so the device never seems to hold
 * more.
 */
#include "audio/delivery_clock.h"

#include <cmath>

#include "core/platform.h"

namespace {

// Worked in double so that frames times nanoseconds cannot overflow an integer; the result is
// truncated, e.g. 480 frames at 48000 give 10 ms.
int64_t framesToNanoseconds(uint64_t frames, int32_t rate) {
    return static_cast<int64_t>(static_cast<double>(frames) * nanosecondsPerSecond / rate);
}

}  // namespace

void deliveryClockReset(DeliveryClock& clock, int32_t rate, uint32_t latencyFrames, uint32_t maxHeldFrames) {
    clock.rate = rate;
    clock.latencyFrames = latencyFrames;
    clock.maxHeldFrames = maxHeldFrames;
    clock.framesGiven = 0;
    clock.originNanoseconds = 0;
    clock.framesDelivered = 0;
    clock.gaps = 0;
    clock.gapNanoseconds = 0;
}

void deliveryClockDeliver(DeliveryClock& clock, int64_t now, uint32_t frames) {
    // Without a rate no time can be worked out, and an empty delivery changes nothing.
    if (clock.rate < 1 || frames == 0) return;
    if (clock.framesGiven == 0) {
        // Behind the device's buffer of silence.
        clock.originNanoseconds.store(now + framesToNanoseconds(clock.latencyFrames, clock.rate),
                                      std::memory_order_relaxed);
    } else {
        const int64_t origin = clock.originNanoseconds.load(std::memory_order_relaxed);
        const int64_t coveredUntil = origin + framesToNanoseconds(clock.framesGiven, clock.rate);
        // E.g. origin 0 and 4800 frames at 48000 cover 100 ms; a delivery at 103 ms is 3 ms late,
        // beyond the tolerance, so it counts as a gap and the origin moves to 3 ms.
        const int64_t late = now - coveredUntil;
        if (late > 0) {
            if (late > deliveryGapToleranceNanoseconds) {
                clock.gaps.fetch_add(1, std::memory_order_relaxed);
                clock.gapNanoseconds.fetch_add(late, std::memory_order_relaxed);
            }
            // The device resumes with this delivery: what follows is heard
            // that much later.
            clock.originNanoseconds.store(origin + late, std::memory_order_relaxed);
        }
    }
    clock.framesGiven += frames;
    if (clock.maxHeldFrames > 0) {
        const int64_t origin = clock.originNanoseconds.load(std::memory_order_relaxed);
        const int64_t heldUntil = now + framesToNanoseconds(clock.maxHeldFrames, clock.rate);
        const int64_t coveredUntil = origin + framesToNanoseconds(clock.framesGiven, clock.rate);
        // E.g. with 960 held frames at 48000, coverage past now plus 20 ms comes off the origin.
        if (coveredUntil > heldUntil) {
            clock.originNanoseconds.store(origin - (coveredUntil - heldUntil), std::memory_order_relaxed);
        }
    }
    // Stored last with release, so a reader that acquires this count also sees the origin stored
    // before it.
    clock.framesDelivered.store(clock.framesGiven, std::memory_order_release);
}

uint64_t deliveryClockFramesHeard(const DeliveryClock& clock, int64_t now) {
    const uint64_t delivered = clock.framesDelivered.load(std::memory_order_acquire);
    if (delivered == 0 || clock.rate < 1) return 0;
    const int64_t elapsed = now - clock.originNanoseconds.load(std::memory_order_relaxed);
    // Before the origin, still inside the device's initial silence: nothing heard yet.
    if (elapsed <= 0) return 0;
    // To the nearest frame: the wall clock counts whole nanoseconds, which a
    // frame's length is not.
    const auto heard = static_cast<uint64_t>(std::llround(static_cast<double>(elapsed) * clock.rate / nanosecondsPerSecond));
    return heard < delivered ? heard : delivered;
}

double deliveryClockGapMilliseconds(const DeliveryClock& clock) {
    return static_cast<double>(clock.gapNanoseconds.load(std::memory_order_relaxed)) / nanosecondsPerMillisecond;
}
