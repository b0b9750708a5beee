/*
 * Turns a device clock reading into frames heard at the mixing rate, carried forward by wall time
 * past the reading and capped at what was handed over.
 */
#include "audio/device_clock.h"

#include "core/platform.h"

uint64_t deviceClockFramesHeard(const DeviceClockReading& reading, int32_t rate, int64_t now, uint64_t handedOver) {
    if (reading.frequency == 0 || rate < 1) return 0;
    const auto frames = static_cast<uint64_t>(rate);
    // Whole units of a second and the rest apart, so that no product overflows.
    uint64_t heard = reading.position / reading.frequency * frames +
                     reading.position % reading.frequency * frames / reading.frequency;
    const int64_t since = now - reading.at;
    if (since > 0) {
        const auto nanoseconds = static_cast<uint64_t>(since);
        // E.g. a second and a half since the reading at 48000: 48000 for the whole second plus
        // 24000 for the half.
        heard += nanoseconds / nanosecondsPerSecond * frames + nanoseconds % nanosecondsPerSecond * frames / nanosecondsPerSecond;
    }
    return heard < handedOver ? heard : handedOver;
}
