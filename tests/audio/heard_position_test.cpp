// What the show reads of the song follows the sound the device plays aloud,
// not the block being mixed: the records of the ring's blocks against the
// device's play position, on the virtual sound device.
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/memory_file.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "audio/wave_output.h"
#include "core/list.h"
#include "player/module.h"
#include "player/sequencer.h"
#include "virtual_audio.h"

namespace {

constexpr int32_t ticksPerOrder = 4;
constexpr int32_t framesPerTick = 300;  // a few ticks inside every 884-frame block

// A hand-made replay that moves on one row every tick and one order position
// every four ticks, so the position says exactly which frame was mixed.
struct RowPerTick {
    Replay module{};
    int32_t ticks = 0;
    static RowPerTick* current;

    static void onTick(Replay* m) {
        ++current->ticks;
        m->row = current->ticks;
        m->orderPosition = current->ticks / ticksPerOrder;
    }
    explicit RowPerTick(int32_t tickFrames = framesPerTick) {
        module.next = module.prev = &module;
        module.samplesPerTick = tickFrames;
        module.samplesToNextTick = 0;
        module.tickHandler = onTick;
        module.playing = 1;
        listInsertTail(&module, &playingModules);
        current = this;
    }
    ~RowPerTick() {
        listRemove(&module);
        current = nullptr;
    }
};
RowPerTick* RowPerTick::current = nullptr;

// The position of the song after `mixed` frames of it were heard.
HeardPosition songAt(int64_t mixed, int32_t tickFrames = framesPerTick) {
    HeardPosition p;
    if (mixed < 0) return p;
    const auto ticks = static_cast<int32_t>(mixed / tickFrames + 1);
    p.row = ticks;
    p.order = ticks / ticksPerOrder;
    p.seconds = static_cast<float>(mixed) * soundGeometry().secondsPerFrame;
    return p;
}

class HeardPositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
        virtualAudioSetAvailable(true);
        virtualAudioSetThreaded(false);
        ASSERT_TRUE(soundOpen(44100, 100));
    }
    void TearDown() override {
        soundClose();
    }

    // Sets the device's counter to `frames` played since `start`, as a byte
    // counter or as a driver that counts frames, and runs the thread's passes.
    void playTo(uint64_t frames) {
        const uint64_t device = start + frames;
        if (inFrames) {
            virtualAudioSetFramesPlayed(static_cast<uint32_t>(device));
        } else {
            virtualAudioSetBytesPlayed(static_cast<uint32_t>(device * 4));
        }
        while (soundFillDueBlock(waveOutputBytesPlayed())) {
        }
    }

    static void expectPosition(const RowPerTick& song, const HeardPosition& expected, const char* what,
                               uint64_t frame) {
        HeardPosition got;
        ASSERT_TRUE(soundHeardPosition(&song.module, got));
        EXPECT_EQ(got.order, expected.order) << what << " at frame " << frame;
        EXPECT_EQ(got.row, expected.row) << what << " at frame " << frame;
        EXPECT_NEAR(got.seconds, expected.seconds, 2e-4) << what << " at frame " << frame;
    }

    uint64_t start = 0;
    bool inFrames = false;
};

// The device plays the ring lap after lap in steps of a quarter block, so
// that every block edge is met; at each step the heard position is asked with
// the device holding nothing, one frame, a step, and more than two blocks of
// its own. The first lap is silence; the song starts with the second.
// Starting points: a fresh device, a byte counter 4 laps before its 2^32
// wrap, and a driver that counts frames, 4 laps before both its byte count
// and its own 32-bit frame count wrap.
TEST_F(HeardPositionTest, FollowsThePlayPositionInsideBlocksAtTheirEdgesAndAcrossTheCounterWrap) {
    const uint64_t ring = static_cast<uint64_t>(soundGeometry().ringFrames);
    const uint64_t lapsBeforeWrap = 4;
    const uint64_t beforeByteWrap = ((uint64_t{1} << 30) / ring - lapsBeforeWrap) * ring;
    const struct {
        const char* what;
        uint64_t start;
        bool inFrames;
    } cases[] = {
        {"fresh device", 0, false},
        {"byte counter wrap", beforeByteWrap, false},
        {"frame counter wrap", (uint64_t{3} << 30) + beforeByteWrap, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(soundOpen(44100, 100));
        start = c.start;
        inFrames = c.inFrames;
        playTo(0);
        RowPerTick song;
        const uint64_t step = static_cast<uint64_t>(soundGeometry().blockFrames) / 4;
        for (uint64_t played = 0; played < (lapsBeforeWrap + 3) * ring; played += step) {
            playTo(played);
            for (uint32_t held : {0u, 1u, static_cast<uint32_t>(step), 2000u}) {
                virtualAudioSetBytesHeld(held * 4);
                const uint64_t heard = played >= held ? played - held : 0;
                expectPosition(song, songAt(static_cast<int64_t>(heard) - static_cast<int64_t>(ring)), c.what,
                               heard);
                if (HasFailure()) return;
            }
        }
        virtualAudioSetBytesHeld(0);
    }
}

// A block's record keeps eight positions of the song: the one the block
// starts with and seven changes. At a tick rate that puts seven ticks inside
// a block, every position is heard from its own frame, frame by frame over
// two laps of the ring.
TEST_F(HeardPositionTest, EightPositionsInABlockAreEachHeardFromTheirOwnFrame) {
    constexpr int32_t ticksInsideABlock = 7;
    const int32_t tickFrames = (soundGeometry().blockFrames + ticksInsideABlock - 1) / ticksInsideABlock;
    const uint64_t ring = static_cast<uint64_t>(soundGeometry().ringFrames);
    const uint64_t step = static_cast<uint64_t>(soundGeometry().blockFrames) / 4;
    playTo(0);
    RowPerTick song(tickFrames);
    for (uint64_t played = 0; played < 3 * ring; played += step) {
        playTo(played);
        if (played < ring) continue;
        for (uint32_t held = 0; held < step; ++held) {
            virtualAudioSetBytesHeld(held * 4);
            const uint64_t heard = played - held;
            expectPosition(song, songAt(static_cast<int64_t>(heard - ring), tickFrames), "seven ticks a block", heard);
            if (HasFailure()) return;
        }
    }
    virtualAudioSetBytesHeld(0);
}

// Asked for a moment ahead (the middle of a frame's time on screen) or behind,
// the answer is the position heard then: the play position carried on at the
// device's rate, in whole frames.
TEST_F(HeardPositionTest, LooksAheadAndBackAtTheDevicesRate) {
    RowPerTick song;
    const uint64_t ring = static_cast<uint64_t>(soundGeometry().ringFrames);
    const uint64_t played = 2 * ring + 100;
    for (uint64_t frame = 0; frame < played; frame += static_cast<uint64_t>(soundGeometry().blockFrames) / 4) playTo(frame);
    playTo(played);
    const struct {
        int64_t nanoseconds;
        int64_t frames;
    } cases[] = {{0, 0}, {8'333'333, 367}, {1'000'000, 44}, {-1'000'000, -44}, {22'675, 0}, {22'676, 1}};
    for (const auto& c : cases) {
        HeardPosition got;
        ASSERT_TRUE(soundHeardPosition(&song.module, got, c.nanoseconds));
        const HeardPosition expected = songAt(static_cast<int64_t>(played - ring) + c.frames);
        EXPECT_EQ(got.order, expected.order) << c.nanoseconds << " ns";
        EXPECT_EQ(got.row, expected.row) << c.nanoseconds << " ns";
        EXPECT_NEAR(got.seconds, expected.seconds, 2e-4) << c.nanoseconds << " ns";
    }
}

// When the thread stalls and the device plays blocks it has not refilled,
// what is heard is stale sound; the song heard last is the end of the last
// fresh block.
TEST_F(HeardPositionTest, StaleBlocksHoldTheEndOfTheLastFreshBlock) {
    const uint64_t ring = static_cast<uint64_t>(soundGeometry().ringFrames);
    const uint64_t block = static_cast<uint64_t>(soundGeometry().blockFrames);
    playTo(0);
    RowPerTick song;
    const uint64_t steady = 3 * ring + 5 * block;
    for (uint64_t played = 0; played <= steady; played += block) playTo(played);
    // Filled so far: every block up to the one just left, for the next lap.
    const uint64_t freshEnd = steady;  // in frames of the song
    virtualAudioSetBytesPlayed(static_cast<uint32_t>((steady + ring + 2 * block) * 4));
    HeardPosition got;
    ASSERT_TRUE(soundHeardPosition(&song.module, got));
    const HeardPosition last = songAt(static_cast<int64_t>(freshEnd) - 1);
    EXPECT_EQ(got.order, last.order);
    EXPECT_EQ(got.row, last.row);
    EXPECT_NEAR(got.seconds, static_cast<float>(freshEnd) * soundGeometry().secondsPerFrame, 2e-4);
}

TEST_F(HeardPositionTest, NothingHeardOfAModuleThatIsNotBeingPlayed) {
    playTo(0);
    RowPerTick song;
    for (uint64_t played = 0; played <= 3 * static_cast<uint64_t>(soundGeometry().ringFrames); played += 400) playTo(played);
    Replay other{};
    HeardPosition got;
    got.order = 99;
    ASSERT_TRUE(soundHeardPosition(&other, got));
    EXPECT_EQ(got.order, 0);
    EXPECT_EQ(got.row, 0);
    EXPECT_EQ(got.seconds, 0.0f);
    soundClose();
    EXPECT_FALSE(soundHeardPosition(&song.module, got)) << "no device, no record";
}

}  // namespace
