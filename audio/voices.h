#pragma once
#include <cstdint>
#include <mutex>

struct Sample;
struct Voice;

// What the player may touch of the mixer: the voice functions, the mixing
// rate and the mix lock. Voice i of the table belongs to channel i of a playing
// Module; the player keeps only the index and looks the voice up each time.

constexpr int32_t voiceCount = 256;

// Frames per second of the open device (the show's rate until one opens):
// the sound device sets it when it opens.
int32_t mixerRate();

// The one lock of the sound (docs/ARCHITECTURE.md, threads): held by the
// block fill for each block, and by the main thread for every change
// the fill must not see half done (closing the device, starting, stopping or
// freeing a Module) and while it reads what the fills recorded. It lives with
// the voices, below both the player and the sound device.
std::mutex& mixLock();

// Voice `index`, or null while the device is closed (no table).
Voice* voiceAt(int32_t index);

// Starts `sample` on voice `index` from its start offset; returns the index,
// or -1 when there is no such voice or no sample.
int32_t voiceStart(int32_t index, const Sample* sample);
void voiceStop(int32_t index);
// The frame at which the voice's next voiceStart begins.
void voiceSetStartOffset(Voice* voice, uint32_t offset);
void voiceSetFrequency(Voice* voice, int32_t hz);
void voiceSetVolume(Voice* voice, int32_t volume);
void voiceSetPan(Voice* voice, int32_t pan);
