#pragma once
#include <cstdint>

#include "player/channel.h"
#include "player/module.h"
#include "player/replay.h"

struct Voice;

// The push of a channel's state to its mixer voice at the end of each tick:
// the sample offset, start, volume, pan, frequency and stop that the
// channel's update flags ask for.
void updateVoice(Channel* channel, const Sample* sample, const Replay* replay);

// The channel's voice, or null while the device is closed. It is looked up
// each time: the table is made again when the sound device opens, and a
// channel keeps no reference into it.
Voice* channelVoice(const Channel* channel);

// What updateVoice gives the voice, as pure functions of the channel's state.
int32_t voiceVolumeFor(const Channel* channel, int32_t globalVolume);
int32_t voicePanFor(const Channel* channel);
int32_t voiceFrequencyFor(const Channel* channel, bool linear);
