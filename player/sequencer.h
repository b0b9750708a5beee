#pragma once
#include <cstdint>

#include "player/channel.h"
#include "player/module.h"
#include "player/playing.h"

#include "player/replay.h"

// Starts a new play of the replay's song from its beginning, with the
// finetunes the song holds; a playing replay starts again.
bool modulePlay(Replay* replay);
bool moduleStop(Replay* replay);
void moduleTick(Replay* replay);
int32_t moduleGetOrder(const Replay* replay);
int32_t moduleGetRow(const Replay* replay);
int32_t moduleGetMilliseconds(const Replay* replay);

// The state of a new play: the song's start, tempo and finetunes, channels
// without a note; false when out of memory. Neither lists the replay nor
// locks: for a replay no other thread sees, or under the mixing lock.
bool replayReset(Replay* replay);

// The two halves of moduleTick: the row tick and every other tick.
void processRow(Replay* replay);
void processTick(Replay* replay);

// The pattern that the order table names at the current order position, or
// null when there is none.
const Pattern* currentPattern(const Replay* replay);
