#pragma once
#include <cstdint>

#include "audio/voices.h"

// One of the 256 mixer voices. Channel i of a playing Module drives voice i.
struct Voice {
    Voice* next;
    Voice* prev;
    int32_t index;
    int32_t volume;          // last value given to voiceSetVolume
    int32_t pan;             // last value given to voiceSetPan, 0 left .. 255 right
    uint32_t startOffset;    // frame at which the next voiceStart begins
    const Sample* sample;    // null: silent
    uint8_t leftVolume;
    uint8_t rightVolume;
    uint32_t position;       // whole part of the 32.32 read position
    uint32_t positionFraction;
    uint32_t stepFraction;
    uint32_t stepWhole;
    int32_t direction;       // a VoiceDirection; backward only inside a ping-pong loop
    uint8_t rampTargetLeft;
    uint8_t rampTargetRight;
    uint8_t currentLeft;
    uint8_t currentRight;
    float rampStepLeft;
    float rampStepRight;
    int32_t rampFramesLeft;
};

// Values of Voice::direction.
namespace VoiceDirection {
constexpr int32_t forward = 1;
constexpr int32_t backward = 2;
}  // namespace VoiceDirection

// The head of the list of the 256 voices (empty while the device is closed),
// for mixVoices.
Voice* mixerVoiceList();

// Mixer settings fixed when the device opens.
struct MixerSettings {
    int32_t rate = 0;
    int32_t rampLength = 0;
    float rampLengthReciprocal = 0.0f;
};
MixerSettings mixerSettings();

// Adds `frames` frames of every voice of the list to the accumulation frames
// (two floats per frame, left then right) at `destination`.
void mixVoices(float* destination, Voice* list, int32_t frames);

// Rounds (ties to even), clips and stores 2 * frames values as int16.
void convertBlock(int16_t* destination, const float* source, int32_t frames);

// Sets the mixing rate, the ramp length (at least 1) and its reciprocal for `rate`
// frames per second; the device does this when it opens. Rates below 1 are
// ignored.
void mixerSetRate(int32_t rate);

// Makes the 256 voices new and silent and links them into the mixer's list in
// index order (a voice keeps its address from one open of the device to the
// next). voicesRelease empties the list; voiceAt then answers null.
void voicesCreate();
void voicesRelease();
