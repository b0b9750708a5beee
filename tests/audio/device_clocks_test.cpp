// The clocks the platforms' outputs keep of a device: one that takes its
// sound silently at the wall clock's pace, and the position a device's own
// clock reports, carried on to the moment asked about.
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/device_clock.h"
#include "audio/silent_clock.h"

namespace {

constexpr int32_t rate = 44100;
constexpr int64_t second = 1000000000;
constexpr int64_t millisecond = 1000000;

TEST(SilentClock, CountsWholeFramesAtTheRateFromWhereItStarted) {
    const SilentClock clock{rate, 5 * second, 1000};
    struct Case {
        int64_t now;
        uint64_t bytes;
    };
    const Case cases[] = {
        {0, 1000},                                   // before its start
        {5 * second, 1000},                          // at it
        {5 * second + 22675, 1000},                  // less than a frame on
        {5 * second + 22676, 1004},                  // a whole frame on
        {6 * second, 1000 + 44100 * 4},              // a second on
        {5 * second + 1500 * millisecond, 1000 + 66150 * 4},
        // A day on: no overflow on the way.
        {5 * second + 86400 * second, 1000 + uint64_t{86400} * 44100 * 4},
    };
    for (const Case& c : cases) EXPECT_EQ(silentClockBytes(clock, c.now), c.bytes) << c.now;
    EXPECT_EQ(silentClockBytes(SilentClock{0, 0, 8}, second), 8u) << "no rate: it stands";
}

TEST(DeviceClock, ThePositionInFramesCarriedOnAndNeverAheadOfWhatWasGiven) {
    // A clock that counts bytes (176400 a second), as WASAPI's under Wine, and
    // one that counts 100-nanosecond units.
    const DeviceClockReading bytes{176400, 176400, 10 * second};
    const DeviceClockReading units{15000000, 10000000, 10 * second};
    struct Case {
        const DeviceClockReading& reading;
        int64_t now;
        uint64_t given;
        uint64_t heard;
    };
    const Case cases[] = {
        {bytes, 10 * second, 1000000, 44100},                       // one second in, read now
        {bytes, 10 * second + 10 * millisecond, 1000000, 44541},    // carried on 10 ms
        {bytes, 9 * second, 1000000, 44100},                        // not carried back
        {bytes, 11 * second, 50000, 50000},                         // no more than was given
        {units, 10 * second, 1000000, 66150},                       // 1.5 s in
        {units, 10 * second + 2 * second, 1000000, 66150 + 88200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deviceClockFramesHeard(c.reading, rate, c.now, c.given), c.heard)
            << c.reading.position << "/" << c.reading.frequency << " at " << c.now;
    }
    EXPECT_EQ(deviceClockFramesHeard(DeviceClockReading{}, rate, second, 1000), 0u) << "no reading";
    // A position of many hours in a clock of a high frequency: no overflow.
    const DeviceClockReading late{uint64_t{10000000} * 3600 * 30, 10000000, 0};
    EXPECT_EQ(deviceClockFramesHeard(late, rate, 0, UINT64_MAX), uint64_t{44100} * 3600 * 30);
}

}  // namespace
