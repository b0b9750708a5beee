#pragma once
#include <cstdint>

#include "player/replay.h"
#include "player/period_tempo.h"  // replaySetOutputRate

// What the mixing thread sees of the player: the list of playing replays,
// each with its tick handler, tick length and play clock, and the one call
// that gives a listed replay tick lengths for a new mixing rate.

// The list of playing replays, in the order play started; the mixing thread
// walks it. The head is linked to itself when empty.
extern Replay playingModules;
