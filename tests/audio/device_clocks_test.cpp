// What the platforms' outputs keep of a device: the clock of one that takes
// its sound silently at the wall clock's pace, the position a device's own
// clock reports, carried on to the moment asked about, and the position of a
// device that plays the ring by itself, with the blocks it played stale.
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/device_clock.h"
#include "audio/memory_file.h"
#include "audio/ring_reader.h"
#include "audio/silent_clock.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "virtual_audio.h"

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

TEST(RingPosition, CarriesTheDevicePositionOnAndCountsTheBlocksItReachedStale) {
    setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    virtualAudioSetAvailable(true);
    virtualAudioSetThreaded(false);
    ASSERT_TRUE(soundOpen(rate));
    const auto blockBytes = static_cast<uint32_t>(soundGeometry().blockFrames) * 4;
    const auto ringBytes = static_cast<uint32_t>(soundGeometry().ringFrames) * 4;
    RingPosition position;
    // The first lap plays the silence the ring starts with; then, with no
    // block refilled, the three blocks reached next are stale.
    EXPECT_EQ(ringPositionMove(position, ringBytes - 4), ringBytes - 4);
    EXPECT_EQ(position.underruns.load(), 0u);
    ringPositionMove(position, ringBytes + 3 * blockBytes - 4);
    EXPECT_EQ(position.underruns.load(), 3u);
    soundClose();

    // A 32-bit position that wraps is carried on.
    ringPositionReset(position);
    position.last = 0xFFFFFF00u;
    position.total = 0xFFFFFF00u;
    ringPositionMove(position, 0x100u);
    EXPECT_EQ(position.total, uint64_t{0x100000100});
}

}  // namespace
