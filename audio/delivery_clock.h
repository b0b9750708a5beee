#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// What a sound device that pulls audio from us (a callback asking for the
// next piece) has been given, against the wall clock. The device holds a
// buffer of its own: it asks for more while it still has that much to play,
// and before the first delivery it plays that much silence, so what it is
// given first is heard one device buffer later. From then on it plays what it
// is given at the mixing rate; a delivery that comes after everything given
// before has been played leaves the device with nothing to play: a gap,
// however full the ring. A delivery merely late, which finds the device still
// playing its buffer, is none. From the same model, the frames heard by a
// given moment: those the device has been given, less those it still holds.
//
// One writer (the device's callback), readers on any thread, no lock.
struct DeliveryClock {
    int32_t rate = 0;
    // The device's own buffer: what it still holds when it asks for more.
    uint32_t latencyFrames = 0;
    // The most a device holds of what it was given; 0 for no bound. A device
    // whose clock runs fast against the wall clock (SDL's silent "dummy"
    // driver asks every whole millisecond) would otherwise seem to hold more
    // and more, and the heard position would fall ever further behind.
    uint32_t maxHeldFrames = 0;
    // Written by the callback only.
    uint64_t framesGiven = 0;
    // The wall time at which the device would have played frame 0, had it
    // played everything it was given without a pause; each gap moves it on.
    std::atomic<int64_t> originNanoseconds{0};
    std::atomic<uint64_t> framesDelivered{0};
    std::atomic<uint32_t> gaps{0};
    std::atomic<int64_t> gapNanoseconds{0};
};

// Lateness below this is taken for the timing noise of a device that asks
// just in time, not a gap.
constexpr int64_t deliveryGapToleranceNanoseconds = 2000000;

void deliveryClockReset(DeliveryClock& clock, int32_t rate, uint32_t latencyFrames = 0, uint32_t maxHeldFrames = 0);

// The device took `frames` more frames at wall time `now`.
void deliveryClockDeliver(DeliveryClock& clock, int64_t nowNanoseconds, uint32_t frames);

// Frames played aloud by wall time `now`: never more than delivered.
uint64_t deliveryClockFramesHeard(const DeliveryClock& clock, int64_t nowNanoseconds);

double deliveryClockGapMilliseconds(const DeliveryClock& clock);
