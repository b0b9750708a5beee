#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/song_time.h"

// The whole file, read in pieces; false when it cannot be opened or read.
bool readWholeFile(const char* path, std::vector<uint8_t>& bytes);

constexpr int32_t defaultRenderRate = 44100;

struct PassOptions {
    int32_t rate = defaultRenderRate;                 // output frames per second
    double secondsLimit = 1800.0;                     // safety net for songs that never come back
    std::function<void(const RowStart&)> onRow;       // each row played, in order
    std::function<void(int64_t frames)> onProgress;   // after each block when rendering
};

struct PassResult {
    int64_t frames = 0;     // length of one pass in output frames (rendered: as many as the sink took)
    bool complete = false;  // false when the time limit cut it or the sink stopped it
    bool stopped = false;   // the sink refused a block
    bool noDevice = false;  // the sound device could not be opened at the rate
};

// Takes each rendered block as it is made: `frames` stereo frames, left then
// right. Returning false stops the render (the output failed).
using BlockSink = std::function<bool(const int16_t* sound, int32_t frames)>;

// Where the sink would have the next block of `frames` frames made, sparing
// it a copy; null for the device's own ring.
using BlockPlace = std::function<int16_t*(int32_t frames)>;

// One pass of the song as the player's moduleDuration counts it, at
// options.rate within options.secondsLimit.
PassResult timeOnePass(const Module* module, const PassOptions& options);

// Renders one pass to 16-bit stereo at options.rate through the sound
// device's own block filler on the in-memory wave output, with the same block
// and tick splitting as the mixing thread, through a replay of its own (the
// song sounds the same however often it is rendered), handing each block to
// `sink` as it
// is filled: memory does not grow with the song's length. With `place`, each
// block is made where it says, and the sink is handed that.
PassResult renderOnePass(const Module* module, const PassOptions& options, const BlockSink& sink,
                         const BlockPlace& place = {});

// The same, collected in memory: `frames` receives left, right, left, ...
PassResult renderOnePass(const Module* module, const PassOptions& options, std::vector<int16_t>& frames);
