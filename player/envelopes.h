#pragma once
#include <cstdint>

#include "player/channel.h"
#include "player/module.h"

// The per-channel steps that follow from the instrument: its start, the
// envelopes and the auto-vibrato.

enum class Envelope { volume, panning };

void startInstrument(Channel* channel, const Sample* sample);
void stepEnvelope(Channel* channel, Envelope which, const Instrument* instrument);
void stepAutoVibrato(Channel* channel, const Instrument* instrument);
// The auto-vibrato waveform value -64..64 of `type` at phase 0..255.
int32_t autoVibratoWave(uint8_t type, int32_t phase);
