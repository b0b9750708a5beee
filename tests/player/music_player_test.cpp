/*
 * Tests how MusicPlayer reports position and how it starts and stops. With no replay attached, the
 * order, row and seconds all answer zero. Otherwise they read the attached Replay, with seconds
 * cut down to whole milliseconds. The virtual audio device's settings are shared between tests, so
 * each test that depends on them sets them first.
 */
#include <gtest/gtest.h>

#include "audio/music_player.h"
#include "audio/sound.h"
#include "player/module.h"
#include "player/replay.h"
#include "virtual_audio.h"

namespace {

TEST(MusicPlayer, AnswersZeroWithoutAModule) {
    MusicPlayer player;
    EXPECT_EQ(player.getOrder(), 0);
    EXPECT_EQ(player.getRow(), 0);
    EXPECT_EQ(player.getSeconds(), 0.0f);
}

TEST(MusicPlayer, SecondsMoveInWholeMilliseconds) {
    MusicPlayer player;
    Replay m{};
    player.replay = &m;
    m.playSeconds = 1.2345f;
    EXPECT_NEAR(player.getSeconds(), 1.234f, 1e-6);
    // 0.0009 s is under one millisecond and answers 0 rather than 0.001, so the value is
    // truncated, not rounded.
    m.playSeconds = 0.0009f;
    EXPECT_EQ(player.getSeconds(), 0.0f);
    m.orderPosition = 7;
    m.row = 33;
    EXPECT_EQ(player.getOrder(), 7);
    EXPECT_EQ(player.getRow(), 33);
    // Detached so the player keeps no pointer to m once m leaves scope.
    player.replay = nullptr;
}

TEST(MusicPlayer, StartsPlaysAndStops) {
    virtualAudioSetAvailable(true);
    // Unthreaded, so the loop below fills each block itself through soundFillDueBlock.
    virtualAudioSetThreaded(false);
    MusicPlayer player;
    player.start();
    ASSERT_NE(player.module, nullptr);
    EXPECT_EQ(player.getOrder(), 0);
    EXPECT_EQ(player.getRow(), 0);
    EXPECT_EQ(player.getSeconds(), 0.0f);
    // Drive the device through a second of play. What the player answers is
    // what the device has played aloud: a lap of the ring behind the song's
    // own clock, which counts what was mixed.
    uint32_t bytes = 0;
    for (int i = 0; i < 60; ++i) {
        // Four bytes per frame, advanced one block per step.
        bytes += static_cast<uint32_t>(soundGeometry().blockFrames) * 4;
        virtualAudioSetBytesPlayed(bytes);
        soundFillDueBlock(bytes);
    }
    EXPECT_GT(player.getSeconds(), 0.5f);
    EXPECT_NEAR(player.replay->playSeconds.load() - player.getSeconds(),
                static_cast<float>(soundGeometry().ringFrames) * soundGeometry().secondsPerFrame, 0.002f);
    player.stop();
    EXPECT_EQ(player.module, nullptr);
    EXPECT_EQ(player.replay, nullptr);
    EXPECT_EQ(player.getOrder(), 0);
    EXPECT_EQ(player.getSeconds(), 0.0f);
    player.stop();  // a second stop is harmless
}

TEST(MusicPlayer, WithoutASoundDeviceTheSongStandsStill) {
    virtualAudioSetAvailable(false);
    MusicPlayer player;
    player.start();
    EXPECT_NE(player.module, nullptr) << "the song is loaded and marked playing";
    EXPECT_EQ(player.getOrder(), 0);
    EXPECT_EQ(player.getRow(), 0);
    EXPECT_EQ(player.getSeconds(), 0.0f);
    player.stop();
    // Restored so later tests find the device available.
    virtualAudioSetAvailable(true);
}

}  // namespace
