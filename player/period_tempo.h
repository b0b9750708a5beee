#pragma once
#include <cstdint>

#include "player/module.h"
#include "player/replay.h"

// The arithmetic of pitch and tempo that the row, the effects and the sound
// device share: a note's period in the Module's frequency table, the offset
// that raises it by some semitones, and a tempo's tick length at the mixing
// rate.

// The period of `note` (0 = the lowest C) with `finetune` (-128..127) in the
// Amiga table.
int32_t amigaPeriod(int32_t note, int32_t finetune);
// The same in the Module's own table: linear or Amiga.
int32_t notePeriod(const Module* module, int32_t note, int32_t finetune);
// The period offset that plays `note` `semitones` higher, as the voice
// update adds it to the period (in the linear table a higher offset is a
// higher pitch; in the Amiga table a shorter period is).
int32_t semitoneOffset(const Module* module, int32_t note, int32_t semitones, int32_t finetune);

// Sets the replay's tempo, and its tick length at its output rate.
void moduleSetBpm(Replay* replay, int32_t bpm);
