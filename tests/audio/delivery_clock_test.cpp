// The delivery clock of a device that pulls its sound: the gaps in which it
// had nothing to play, and the frames heard by a given moment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "audio/delivery_clock.h"
#include "audio/memory_file.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "audio/wave_output.h"
#include "virtual_audio.h"
#include "virtual_display.h"

namespace {

constexpr int32_t rate = 44100;
constexpr uint32_t buffer = 2048;  // frames a callback takes
constexpr int64_t millisecond = 1000000;
// The wall time that one buffer lasts.
constexpr int64_t bufferTime = static_cast<int64_t>(buffer) * 1000000000 / rate;

// A device with a buffer of its own, as SDL keeps a sound server fed: it
// plays a buffer of silence before the first delivery, then asks for the next
// buffer each time one has been played, so it is always a buffer ahead.
struct PullingDevice {
    DeliveryClock clock;
    const int64_t start = 5000 * millisecond;
    int64_t now = start;
    PullingDevice() {
        deliveryClockReset(clock, rate, buffer);
        deliveryClockDeliver(clock, now, buffer);
    }
    void pull(int64_t late = 0) {
        now += bufferTime + late;
        deliveryClockDeliver(clock, now, buffer);
    }
    // The frames heard `after` the last delivery had the device played
    // without a gap from one buffer after its first delivery.
    uint64_t heardWithoutGap(int64_t after) const {
        return static_cast<uint64_t>(std::llround(static_cast<double>(now + after - start - bufferTime) * rate / 1e9));
    }
};

TEST(DeliveryClock, ADeviceAlwaysAheadHasNoGaps) {
    PullingDevice device;
    for (int i = 0; i < 1000; ++i) device.pull();
    // Callbacks early or late by up to a buffer are still in time.
    device.pull(bufferTime - millisecond);
    device.pull(-bufferTime / 2);
    EXPECT_EQ(device.clock.gaps.load(), 0u);
    EXPECT_EQ(deliveryClockGapMilliseconds(device.clock), 0.0);
}

// The first delivery waits behind the buffer of silence the device plays
// until then; a callback merely late finds the device still playing and
// moves nothing.
TEST(DeliveryClock, TheDeviceBufferDelaysTheFirstFrameAndCoversALateCallback) {
    PullingDevice device;
    EXPECT_EQ(deliveryClockFramesHeard(device.clock, device.now + bufferTime - millisecond), 0u);
    EXPECT_EQ(deliveryClockFramesHeard(device.clock, device.now + bufferTime + 10 * millisecond), 441u);
    for (int i = 0; i < 10; ++i) device.pull();
    for (const int64_t late : {bufferTime / 2, bufferTime - millisecond}) {
        device.pull(late);
        EXPECT_EQ(device.clock.gaps.load(), 0u) << late;
        EXPECT_EQ(deliveryClockFramesHeard(device.clock, device.now), device.heardWithoutGap(0)) << late;
        EXPECT_EQ(deliveryClockFramesHeard(device.clock, device.now + 5 * millisecond),
                  device.heardWithoutGap(5 * millisecond))
            << late;
        // Back to its pace: the next request comes a buffer after the one
        // it would have made.
        device.now -= late;
    }
}

TEST(DeliveryClock, ACallbackAfterEverythingPlayedIsAGapOfTheTimeWithout) {
    PullingDevice device;
    for (int i = 0; i < 10; ++i) device.pull();
    // Stalled for a buffer and 30 ms: the device ran dry 30 ms before it.
    device.pull(bufferTime + 30 * millisecond);
    EXPECT_EQ(device.clock.gaps.load(), 1u);
    EXPECT_NEAR(deliveryClockGapMilliseconds(device.clock), 30.0, 0.01);
    // It resumes with what it was given then, just in time from there on.
    for (int i = 0; i < 10; ++i) device.pull();
    EXPECT_EQ(device.clock.gaps.load(), 1u);
    // Lateness within the timing noise of a device that asks just in time
    // is no gap; more is.
    device.pull(deliveryGapToleranceNanoseconds / 2);
    EXPECT_EQ(device.clock.gaps.load(), 1u);
    device.pull(5 * millisecond);
    EXPECT_EQ(device.clock.gaps.load(), 2u);
    EXPECT_NEAR(deliveryClockGapMilliseconds(device.clock), 35.0, 0.01);
}

TEST(DeliveryClock, HeardFramesFollowTheWallClockUpToWhatWasDelivered) {
    DeliveryClock clock;
    deliveryClockReset(clock, rate);
    const int64_t start = 1000 * millisecond;
    EXPECT_EQ(deliveryClockFramesHeard(clock, start), 0u) << "nothing delivered";
    deliveryClockDeliver(clock, start, buffer);
    deliveryClockDeliver(clock, start, buffer);
    EXPECT_EQ(deliveryClockFramesHeard(clock, start), 0u);
    EXPECT_EQ(deliveryClockFramesHeard(clock, start - millisecond), 0u);
    EXPECT_EQ(deliveryClockFramesHeard(clock, start + 10 * millisecond), 441u);
    EXPECT_EQ(deliveryClockFramesHeard(clock, start + bufferTime * 3 / 2), buffer * 3 / 2);
    // Past what was delivered, the device has nothing more to play.
    EXPECT_EQ(deliveryClockFramesHeard(clock, start + 3 * bufferTime), 2 * buffer);
    // After a gap, what comes is heard from its delivery on.
    const int64_t resumed = start + 2 * bufferTime + 100 * millisecond;
    deliveryClockDeliver(clock, resumed, buffer);
    EXPECT_EQ(clock.gaps.load(), 1u);
    EXPECT_EQ(deliveryClockFramesHeard(clock, resumed), 2 * buffer);
    EXPECT_EQ(deliveryClockFramesHeard(clock, resumed + 10 * millisecond), 2 * buffer + 441);
}

// A device that asks a little early every time (its clock runs fast) seems
// to hold ever more; the bound keeps the heard position within what a device
// can hold.
TEST(DeliveryClock, ADeviceThatRunsFastHoldsNoMoreThanItsBound) {
    DeliveryClock clock;
    deliveryClockReset(clock, rate, 0, 3 * buffer);
    int64_t now = 0;
    for (int i = 0; i < 2000; ++i) {
        deliveryClockDeliver(clock, now, buffer);
        now += bufferTime - millisecond / 2;
    }
    const uint64_t delivered = 2000 * uint64_t{buffer};
    EXPECT_GE(deliveryClockFramesHeard(clock, now), delivered - 3 * buffer);
    EXPECT_LE(deliveryClockFramesHeard(clock, now), delivered);
    EXPECT_EQ(clock.gaps.load(), 0u);
}

// The virtual device pulling the ring as the show's sound device would: a
// callback that stalls is counted beside the underruns, and only it.
TEST(DeliveryClock, AStalledCallbackOfTheVirtualDeviceIsCounted) {
    setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    virtualAudioSetAvailable(true);
    virtualAudioSetThreaded(false);
    ASSERT_TRUE(soundOpen(rate, 100));
    int64_t now = 0;
    virtualAudioDeliver(buffer * 4, now);
    for (int i = 0; i < 200; ++i) {
        while (soundFillDueBlock(waveOutputBytesPlayed())) {
        }
        now += bufferTime;
        virtualAudioDeliver(buffer * 4, now);
    }
    EXPECT_EQ(virtualAudioDeviceGaps(), 0u);
    now += 2 * bufferTime + 40 * millisecond;
    virtualAudioDeliver(buffer * 4, now);
    EXPECT_EQ(virtualAudioDeviceGaps(), 1u);
    EXPECT_NEAR(virtualAudioDeviceGapMilliseconds(), 40.0 + bufferTime / 1e6, 0.01);
    soundClose();
    ASSERT_TRUE(soundOpen(rate, 100));
    EXPECT_EQ(virtualAudioDeviceGaps(), 0u) << "counted afresh for every open";
    soundClose();
}

// The show's device as SDL drives it through a sound server, on the virtual
// layer: the heard position starts one device buffer after the first
// callback and goes on at the wall clock's pace through a late callback,
// which counts no gap.
TEST(DeliveryClock, TheVirtualDeviceIsHeardBehindItsOwnBuffer) {
    setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    virtualAudioSetAvailable(true);
    virtualAudioSetThreaded(false);
    ASSERT_TRUE(soundOpen(rate, 100));
    virtualAudioSetDeviceBuffer(buffer);
    int64_t& clock = virtualProcess.clockNanoseconds;
    const int64_t start = 7000 * millisecond;
    int64_t due = start;
    virtualAudioDeliver(buffer * 4, due);
    clock = start + bufferTime - millisecond;
    EXPECT_EQ(waveOutputBytesHeard(), 0u);
    clock = start + bufferTime + 10 * millisecond;
    EXPECT_EQ(waveOutputBytesHeard(), 441u * 4);
    for (int i = 0; i < 50; ++i) {
        while (soundFillDueBlock(waveOutputBytesPlayed())) {
        }
        due += bufferTime;
        // Every fifth callback comes most of a buffer late.
        virtualAudioDeliver(buffer * 4, i % 5 == 4 ? due + bufferTime * 4 / 5 : due);
    }
    EXPECT_EQ(virtualAudioDeviceGaps(), 0u);
    clock = due + 3 * millisecond;
    const auto expected = std::llround(static_cast<double>(clock - start - bufferTime) * rate / 1e9);
    EXPECT_EQ(waveOutputBytesHeard(), static_cast<uint32_t>(expected * 4));
    soundClose();
}

}  // namespace
