#pragma once
#include <cstdint>

// A sound device's own clock of what it plays aloud (WASAPI's IAudioClock):
// a position in units of which it counts `frequency` a second, and the wall
// time at which the device stood there. The frames heard by a later moment
// are that position in frames, carried on from the reading's time at the
// mixing rate, and never more than the device has been handed: a device that
// ran dry is not heard playing what it was never given.
struct DeviceClockReading {
    uint64_t position = 0;
    uint64_t frequency = 0;  // 0: no reading
    int64_t at = 0;          // wall time (platformClockNanoseconds) of the position
};

// Frames heard by wall time `now` at `rate`, of `handedOver` frames given to
// the device so far. A reading of no frequency hears nothing; a moment before
// the reading's is not carried back.
uint64_t deviceClockFramesHeard(const DeviceClockReading& reading, int32_t rate, int64_t now, uint64_t handedOver);
