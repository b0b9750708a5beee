#pragma once
#include <cstdint>
#include <functional>

#include "player/module.h"
#include "player/replay.h"

// How long a song lasts and where its rows fall in time, and a play started
// from a place other than the beginning. Both count the song's ticks without
// mixing them.

// One row as played: order position, pattern, row and the output frame at
// which it starts.
struct RowStart {
    int32_t order;
    int32_t pattern;
    int32_t row;
    int64_t frame;
};

struct SongDuration {
    int64_t frames = 0;     // one pass in output frames; the limit when it cut the pass
    bool complete = false;  // false when the limit cut it
};

// One pass of the song as other players count it: play stops the first time
// it comes back to an order position and row already played (rows repeated
// by a pattern loop aside). Counted at `outputRate`, at most `frameLimit`
// frames (a song may never come back); `onRow` sees each row played, in
// order. Touches nothing of any play: a song can be timed while it plays.
SongDuration moduleDuration(const Module* song, int32_t outputRate, int64_t frameLimit,
                            const std::function<void(const RowStart&)>& onRow = {});

// Starts a new play of the replay's song (as modulePlay) and takes it, without
// a sound, to the row tick of order position `order`, row `row`: the tempo,
// the effects' memories and the finetunes are those the song has there, the
// play clock reads the time it took to get there, and no note sounds until
// the next one starts. False, with the replay playing from the beginning,
// when the song does not come to that row within longestSeekSeconds.
bool moduleSeekRow(Replay* replay, int32_t order, int32_t row);
// The same to the first tick that starts at or after `seconds`.
bool moduleSeekTime(Replay* replay, double seconds);

// How far a seek looks before it gives up.
constexpr double longestSeekSeconds = 3600.0;
