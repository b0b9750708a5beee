#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio/memory_file.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "audio/wave_output.h"
#include "sdl_audio.h"

namespace {

// Without a usable sound device the output falls back to a silent one that
// still consumes the ring in real time, and the mixing thread keeps filling
// it: whether SDL was asked for a driver it cannot open, or no sound server
// answers and SDL finds no device of its own.
TEST(SdlAudio, WithoutADeviceTheRingIsStillConsumed) {
    struct Case {
        const char* sdlDriver;  // null: not set
        const char* server;
    };
    for (const Case& test : {Case{"no-such-driver", nullptr}, Case{nullptr, "unix:/nonexistent/lumen-test.sock"}}) {
        SCOPED_TRACE(test.sdlDriver ? test.sdlDriver : test.server);
        if (test.sdlDriver) {
            setenv("SDL_AUDIODRIVER", test.sdlDriver, 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
        if (test.server) {
            setenv("PULSE_SERVER", test.server, 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
        setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
        ASSERT_TRUE(soundOpen(44100, 100));
        EXPECT_EQ(std::string(waveOutputReport().driver), "dummy");
        const uint32_t twoRings = 2 * static_cast<uint32_t>(soundGeometry().ringFrames) * 4;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waveOutputBytesPlayed() < twoRings && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_GE(waveOutputBytesPlayed(), twoRings);
        EXPECT_EQ(waveOutputReport().underruns, 0u);
        soundClose();
        EXPECT_FALSE(soundThreadRunning());
        EXPECT_EQ(std::string(waveOutputReport().driver), "");
    }
}

}  // namespace
