#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/memory_file.h"
#include "audio/mixer.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "core/list.h"
#include "player/module.h"
#include "player/sequencer.h"
#include "virtual_audio.h"

namespace {

void registerMemoryFile() {
    setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
}

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        registerMemoryFile();
        virtualAudioSetAvailable(true);
        virtualAudioSetThreaded(false);
    }
    void TearDown() override {
        soundClose();
        virtualAudioSetThreaded(false);
    }
    static bool open(int32_t rate) { return soundOpen(rate, bufferMilliseconds); }
    static uint32_t blockBytes() { return static_cast<uint32_t>(soundGeometry().blockFrames) * 4; }
    static int32_t blockCount() { return soundGeometry().blockCount; }
    // Runs passes until one fills nothing; returns how many filled, and the
    // ring block the last one filled in `last` (left alone when none did).
    static int drain(uint32_t bytes, int32_t* last = nullptr) {
        int filled = 0;
        MixedBlock block;
        while (soundMixInto(bytes, nullptr, block)) {
            ++filled;
            if (last) *last = block.ringBlock;
        }
        return filled;
    }
    static constexpr int32_t bufferMilliseconds = 100;
};

// The buffer is whole blocks of 20 ms, at least one; the ring holds two
// buffers.
TEST_F(Sound, BufferLengthIsWholeTwentiesOfAtLeastTwenty) {
    const int32_t cases[][2] = {{100, 100}, {10, 20}, {0, 20}, {-5, 20}, {55, 40}, {119, 100}, {20, 20}};
    for (const auto& c : cases) {
        ASSERT_TRUE(soundOpen(44100, c[0])) << c[0];
        EXPECT_EQ(soundGeometry().blockCount, 2 * c[1] / soundBlockMilliseconds) << c[0];
    }
}

TEST_F(Sound, OpenSizesTheRingForTheRate) {
    struct Case {
        int32_t rate, milliseconds, block, blocks, frames, ramp;
    } cases[] = {
        {44100, 100, 884, 10, 8840, 128},
        {44100, 200, 884, 20, 17680, 128},
        {48000, 100, 960, 10, 9600, 139},
        {22050, 100, 444, 10, 4440, 64},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(soundOpen(c.rate, c.milliseconds)) << c.rate;
        const SoundGeometry geometry = soundGeometry();
        EXPECT_EQ(geometry.rate, c.rate);
        EXPECT_EQ(geometry.blockFrames, c.block) << c.rate;
        EXPECT_EQ(geometry.blockCount, c.blocks) << c.rate;
        EXPECT_EQ(geometry.ringFrames, c.frames) << c.rate;
        EXPECT_EQ(mixerSettings().rampLength, c.ramp) << c.rate;
        EXPECT_EQ(mixerRate(), c.rate);
        EXPECT_FLOAT_EQ(geometry.secondsPerFrame, 1.0f / c.rate);
        EXPECT_EQ(virtualAudioRate(), c.rate);
        EXPECT_EQ(virtualAudioRing(), soundRing());
        EXPECT_EQ(virtualAudioRingBytes(), static_cast<uint32_t>(c.frames) * 4);
        EXPECT_STREQ(soundStatistics().driver, "virtual") << "the output's own report";
        for (int32_t i = 0; i < 2 * c.frames; ++i) ASSERT_EQ(soundRing()[i], 0);
        ASSERT_NE(voiceAt(0), nullptr);
        int32_t voices = 0;
        Voice* list = mixerVoiceList();
        for (Voice* v = list->next; v != list; v = v->next) EXPECT_EQ(v->index, voices++);
        EXPECT_EQ(voices, 256);
        // The first pass fills the ring's first block.
        MixedBlock block;
        ASSERT_TRUE(soundMixInto(static_cast<uint32_t>(c.block) * 4, nullptr, block));
        EXPECT_EQ(block.ringBlock, 0);
    }
}

TEST_F(Sound, OpenRefusesWithoutStreamFunctionsOrDevice) {
    const uint32_t calls = virtualAudioOpenCalls();
    setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, nullptr, memoryFileTell);
    EXPECT_FALSE(open(44100));
    EXPECT_EQ(virtualAudioOpenCalls(), calls) << "the device is never asked";

    registerMemoryFile();
    virtualAudioSetAvailable(false);
    EXPECT_FALSE(open(44100));
    EXPECT_EQ(soundRing(), nullptr);
    EXPECT_EQ(soundGeometry().ringFrames, 0);
    EXPECT_EQ(voiceAt(0), nullptr);
    EXPECT_FALSE(soundFillDueBlock(100000));

    virtualAudioSetAvailable(true);
    for (int32_t rate : {0, -44100, 49, 2000000}) EXPECT_FALSE(open(rate)) << rate;
    EXPECT_FALSE(virtualAudioIsOpen());
}

// Each row: the block the device plays, the block due for filling, and
// whether a pass fills it. Every block but the one being played is one the
// device has left since it was last filled: the next block to fill trails
// the device, and a device that leaps several blocks at once, past the
// ring's end too (block 9 to block 2), leaves them all to be filled. The
// device first plays the ring's first lap up to the block due, which fills
// the blocks before it, then moves on to the block played (in the next lap
// where it lies before the block due).
TEST_F(Sound, PassFillsOnlyBlocksTheDeviceHasLeft) {
    struct Case {
        int32_t playing, fill;
        bool fills;
    } cases[] = {
        {5, 5, false}, {6, 5, true}, {0, 9, true}, {3, 7, true}, {8, 7, true}, {2, 9, true}, {4, 8, true},
        {0, 0, false}, {1, 0, true}, {1, 5, true}, {2, 1, true}, {9, 8, true}, {9, 9, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(open(44100));
        const uint32_t reachFill = static_cast<uint32_t>(c.fill) * blockBytes() + 40;
        ASSERT_EQ(drain(reachFill), c.fill);
        const int32_t played = c.playing < c.fill ? c.playing + blockCount() : c.playing;
        const uint32_t bytes = static_cast<uint32_t>(played) * blockBytes() + 40;
        MixedBlock block;
        EXPECT_EQ(soundMixInto(bytes, nullptr, block), c.fills) << c.playing << "/" << c.fill;
        if (c.fills) {
            EXPECT_EQ(block.ringBlock, c.fill) << c.playing << "/" << c.fill;
        }
    }
}

TEST_F(Sound, SteadyStateFillsTheBlockJustLeft) {
    ASSERT_TRUE(open(44100));
    EXPECT_EQ(drain(0), 0) << "the first pass of the ring is silence";
    for (int32_t block = 1; block <= 35; ++block) {
        const uint32_t bytes = static_cast<uint32_t>(block) * blockBytes() + 17;
        int32_t filled = -1;
        EXPECT_EQ(drain(bytes, &filled), 1) << block;
        EXPECT_EQ(filled, (block - 1) % blockCount());
    }
    EXPECT_EQ(virtualAudioUnderruns(), 0u);
}

// The device's counter is 32 bits; crossing 2^32 must not shift the ring.
// 2^32 bytes is not a whole number of rings, so a position taken from the
// bare counter jumps by 64 frames there; the start offsets put the device
// on either side of a block start when that happens.
TEST_F(Sound, CounterWrapKeepsTheRingInStep) {
    for (uint64_t offsetFrames : {0, 10, 63, 64, 500, 883}) {
        ASSERT_TRUE(open(44100));
        const uint64_t ring = static_cast<uint64_t>(soundGeometry().ringFrames);
        const uint64_t block = static_cast<uint64_t>(soundGeometry().blockFrames);
        const auto count = static_cast<int32_t>(ring / block);
        // 23 blocks before the wrap, `offsetFrames` into a block of the ring.
        const uint64_t wrapFrame = uint64_t{1} << 30;
        const uint64_t startFrame = (wrapFrame / ring * ring) - 23 * block + offsetFrames;
        uint64_t played = startFrame * 4;
        auto deviceBlock = [&] { return static_cast<int32_t>((played / 4 % ring) / block); };
        virtualAudioSetBytesPlayed(static_cast<uint32_t>(played));
        // The block filled last is the one before the device's.
        int32_t filled = -1;
        drain(static_cast<uint32_t>(played), &filled);
        ASSERT_EQ((filled + 1) % count, deviceBlock());
        for (int step = 0; step < 50; ++step) {
            played += 4 * block;
            virtualAudioSetBytesPlayed(static_cast<uint32_t>(played));
            EXPECT_EQ(drain(static_cast<uint32_t>(played), &filled), 1) << offsetFrames << " step " << step;
            EXPECT_EQ((filled + 1) % count, deviceBlock())
                << offsetFrames << " step " << step << (played >> 32 ? " (wrapped)" : "");
        }
        ASSERT_GT(played, uint64_t{1} << 32);
        // Uneven steps: a pass never fills the block being played.
        for (int step = 0; step < 200; ++step) {
            played += 1237 * 4;
            MixedBlock filledBlock;
            while (soundMixInto(static_cast<uint32_t>(played), nullptr, filledBlock)) {
                EXPECT_NE(filledBlock.ringBlock, deviceBlock()) << step;
            }
        }
    }
}

// A device that takes its sound in pieces of more than two blocks (as SDL's
// callback does) leaps over blocks 0 and 1 now and then; every block is
// refilled all the same.
TEST_F(Sound, ADeviceThatLeapsSeveralBlocksAtOncePlaysNoStaleBlock) {
    ASSERT_TRUE(open(44100));
    const uint32_t piece = 2048 * 4;
    uint32_t played = 0;
    for (int32_t call = 0; call < 400; ++call) {
        played += piece;
        virtualAudioSetBytesPlayed(played);
        drain(played);
    }
    EXPECT_EQ(virtualAudioUnderruns(), 0u);
}

TEST_F(Sound, UnderrunsCountBlocksPlayedAgainBeforeTheyWereRefilled) {
    ASSERT_TRUE(open(44100));
    uint32_t played = 0;
    for (int32_t block = 1; block <= 14; ++block) {
        played += blockBytes();
        virtualAudioSetBytesPlayed(played);
        drain(played);
    }
    EXPECT_EQ(virtualAudioUnderruns(), 0u);
    // The thread stalls while the device plays on for a lap and two blocks:
    // the last two blocks it enters were never refilled.
    played += static_cast<uint32_t>(blockCount() + 2) * blockBytes();
    virtualAudioSetBytesPlayed(played);
    EXPECT_EQ(virtualAudioUnderruns(), 2u);
    // Once it runs again it refills every block the device came round to,
    // the one it is in and those ahead of it too: no more is played stale.
    for (int32_t lap = 0; lap < 2; ++lap) {
        for (int32_t block = 0; block < blockCount(); ++block) {
            drain(played);
            played += blockBytes();
            virtualAudioSetBytesPlayed(played);
        }
        EXPECT_EQ(virtualAudioUnderruns(), 2u) << "lap " << lap;
    }
}

// A device that takes a whole lap of the ring at once, or more, before the
// thread has run (a sound server asking for a deep queue at its start) leaves
// the thread's next block to fill where the device now is: it still finds
// every block due, and the device never waits on a block that is never
// refilled.
TEST_F(Sound, ADeviceThatTakesAWholeLapAtOnceStillGetsEveryBlock) {
    for (const int32_t laps : {1, 2}) {
        SCOPED_TRACE(laps);
        ASSERT_TRUE(open(44100));
        EXPECT_EQ(soundFreshBytesAhead(0), static_cast<uint32_t>(blockCount() - 1) * blockBytes())
            << "the first lap is the ring's own silence";
        uint32_t played = static_cast<uint32_t>(laps * blockCount()) * blockBytes();
        virtualAudioSetBytesPlayed(played);
        // The laps after the first were never refilled: played stale.
        const uint32_t staleInTheLeap = virtualAudioUnderruns();
        drain(played);
        EXPECT_EQ(soundFreshBytesAhead(played), static_cast<uint32_t>(blockCount() - 1) * blockBytes());
        for (int32_t block = 0; block < 3 * blockCount(); ++block) {
            played += blockBytes();
            virtualAudioSetBytesPlayed(played);
            drain(played);
        }
        EXPECT_EQ(virtualAudioUnderruns(), staleInTheLeap);
    }
}

// A block mixed into the caller's buffer says where it belongs: the ring
// block it stands for and the device frame at which that block is heard next
// (the device has left ring block 0, so a lap on).
TEST_F(Sound, MixIntoACallersBufferNamesTheBlock) {
    ASSERT_TRUE(open(44100));
    const SoundGeometry geometry = soundGeometry();
    std::vector<int16_t> mine(static_cast<size_t>(geometry.blockFrames) * 2, 7);
    MixedBlock block;
    ASSERT_TRUE(soundMixInto(blockBytes(), mine.data(), block));
    EXPECT_EQ(block.ringBlock, 0);
    EXPECT_EQ(block.heardFromFrame, static_cast<uint64_t>(geometry.ringFrames));
    EXPECT_EQ(block.sound, mine.data());
    EXPECT_EQ(block.frames, geometry.blockFrames);
    EXPECT_EQ(mine.front(), 0) << "silence mixed over what the buffer held";
    ASSERT_TRUE(soundMixInto(2 * blockBytes(), nullptr, block));
    EXPECT_EQ(block.ringBlock, 1);
    EXPECT_EQ(block.sound, soundRing() + 2 * static_cast<size_t>(geometry.blockFrames));
    EXPECT_FALSE(soundMixInto(2 * blockBytes(), mine.data(), block)) << "nothing more is due";
}

// A hand-made replay whose ticks are counted; linked straight into the
// playing list.
struct TickCounter {
    Replay module{};
    int ticks = 0;
    const Sample* startOnTick = nullptr;

    static void onTick(Replay* m);

    explicit TickCounter(int32_t samplesPerTick, int32_t samplesToNextTick) {
        module.next = module.prev = &module;
        module.samplesPerTick = samplesPerTick;
        module.samplesToNextTick = samplesToNextTick;
        module.tickHandler = onTick;
        module.playing = 1;
        listInsertTail(&module, &playingModules);
        current = this;
    }
    ~TickCounter() {
        listRemove(&module);
        current = nullptr;
    }
    static TickCounter* current;
};
TickCounter* TickCounter::current = nullptr;

void TickCounter::onTick(Replay* m) {
    TickCounter* self = current;
    ASSERT_EQ(&self->module, m);
    ++self->ticks;
    if (self->startOnTick && self->ticks == 1) {
        voiceSetFrequency(voiceAt(0), mixerRate());
        voiceSetVolume(voiceAt(0), 255);
        voiceStart(0, self->startOnTick);
    }
}

TEST_F(Sound, ModulesTickAtTheirBoundariesInsideABlock) {
    ASSERT_TRUE(open(44100));
    const float secondsPerFrame = soundGeometry().secondsPerFrame;
    const int16_t* outputRing = soundRing();
    Sample sample{};
    sample.data.reset(new int16_t[2000 + 8]());
    for (int i = 0; i < 2000; ++i) sample.data[i] = 8000;
    sample.length = sample.loopLength = 2000;
    sample.loopType = 1;
    {
        TickCounter counter(882, 100);
        counter.startOnTick = &sample;
        ASSERT_TRUE(soundFillDueBlock(blockBytes()));
        EXPECT_EQ(counter.ticks, 1);
        EXPECT_EQ(counter.module.samplesToNextTick, 98);
        EXPECT_FLOAT_EQ(counter.module.playSeconds.load(), 884 * secondsPerFrame);
        // The note starts at the tick, 100 frames into the block, ramping from 0.
        for (int frame = 0; frame <= 100; ++frame) ASSERT_EQ(outputRing[2 * frame], 0) << frame;
        EXPECT_GT(outputRing[2 * 101], 0);
        EXPECT_GT(outputRing[2 * 883], 0);

        ASSERT_TRUE(soundFillDueBlock(2 * blockBytes()));
        EXPECT_EQ(counter.ticks, 2);
        EXPECT_EQ(counter.module.samplesToNextTick, 96);

        // Not playing: no ticks, no time.
        counter.module.playing = 0;
        ASSERT_TRUE(soundFillDueBlock(3 * blockBytes()));
        EXPECT_EQ(counter.ticks, 2);
        EXPECT_FLOAT_EQ(counter.module.playSeconds.load(), 2 * 884 * secondsPerFrame);
    }
    {
        // A fresh Module ticks before its first frame; a tick length below
        // one frame still lets the block end.
        TickCounter counter(0, 0);
        ASSERT_TRUE(soundFillDueBlock(4 * blockBytes()));
        EXPECT_EQ(counter.ticks, 1);
        EXPECT_EQ(counter.module.samplesToNextTick, 0);
    }
}

TEST_F(Sound, ReopenRetimesPlayingModulesAndKeepsVoiceAddresses) {
    ASSERT_TRUE(open(44100));
    Voice* voice = voiceAt(3);
    voiceSetVolume(voice, 200);
    TickCounter counter(882, 0);
    counter.module.bpm = 125;
    ASSERT_TRUE(open(48000));
    EXPECT_EQ(voiceAt(3), voice) << "a Channel's voice address stays good";
    EXPECT_EQ(voice->volume, 0) << "the voices are new";
    Replay reference{};
    reference.outputRate = 48000;
    moduleSetBpm(&reference, 125);
    EXPECT_EQ(counter.module.samplesPerTick, reference.samplesPerTick);
    EXPECT_NE(counter.module.samplesPerTick, 882);
}

TEST_F(Sound, CloseEndsTheThreadAndReleasesEverything) {
    virtualAudioSetThreaded(true);
    ASSERT_TRUE(open(44100));
    EXPECT_TRUE(soundThreadRunning());
    soundClose();
    EXPECT_FALSE(soundThreadRunning());
    EXPECT_EQ(soundRing(), nullptr);
    EXPECT_EQ(soundGeometry().blockFrames, 0);
    EXPECT_EQ(voiceAt(0), nullptr);
    EXPECT_TRUE(listEmpty(mixerVoiceList()));
    EXPECT_FALSE(virtualAudioIsOpen());
    EXPECT_FALSE(soundFillDueBlock(5 * 3536));
    soundClose();
    EXPECT_FALSE(soundThreadRunning());
}

}  // namespace
