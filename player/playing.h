#pragma once
#include <cstdint>

#include "player/module.h"
#include "player/period_tempo.h"  // moduleSetBpm

// What the mixing thread sees of the player: the list of playing Modules,
// each with its tick handler, tick length and play clock, and the one call
// that gives a listed Module tick lengths for a new mixing rate.

// The list of playing Modules, in the order play started; the mixing thread
// walks it. The head is linked to itself when empty.
extern Module playingModules;
