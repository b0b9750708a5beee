#pragma once
#include <cstdint>

#include "audio/output_report.h"

// Controls of the in-memory wave output, for tests and offline tools. Nothing
// plays: the caller moves the byte counter that the mixing thread reads.

// When false, waveOutputOpen fails as if there were no sound device.
// Initially true.
void virtualAudioSetAvailable(bool available);

// When true, mixThreadStart runs the mixing thread on a real std::thread;
// when false (initially), it starts nothing and returns false, and the caller
// drives soundFillDueBlock itself.
void virtualAudioSetThreaded(bool threaded);

// Sets or moves the counter of bytes played (32 bits, wrapping like a real
// device's). Each move also counts the blocks the device played stale.
void virtualAudioSetBytesPlayed(uint32_t bytes);
void virtualAudioAdvance(uint32_t bytes);
// The same counter set as a driver reports it in frames (samples), with its
// own 32-bit frame counter.
void virtualAudioSetFramesPlayed(uint32_t frames);

// A device that pulls its sound, as SDL's callback does: at wall time `now`
// it takes `bytes` more from the ring (the counter moves on by that much),
// and its delivery clock counts the gaps in which it had nothing to play.
// From its first delivery on, the heard count is the delivery clock's at the
// virtual clock's time (platformClockNanoseconds).
void virtualAudioDeliver(uint32_t bytes, int64_t nowNanoseconds);
uint32_t virtualAudioDeviceGaps();
double virtualAudioDeviceGapMilliseconds();
// The pulling device's own buffer, in frames: what it is given first is
// heard that much later, and a delivery late by less finds it still playing.
// Set before the first delivery; 0 after every open.
void virtualAudioSetDeviceBuffer(uint32_t frames);

// Bytes the device has taken from the ring but not yet played aloud, as a
// device with buffers of its own holds them; the heard count is the played
// count less these. 0 after every open.
void virtualAudioSetBytesHeld(uint32_t bytes);

// The device goes away as a sound server that ends does. A real edge then
// goes on taking the ring at the wall clock's pace, silently, so that the show
// plays to its end; here the caller goes on moving the counter. The report
// names the time of the loss, on the virtual clock (platformClockNanoseconds)
// from the opening.
void virtualAudioLoseDevice();

// The report LUMEN_AUDIO_STATS asks for (waveOutputReport, driver
// "virtual") is written once per opening, by waveOutputClose or by the
// process's end, whichever comes first.
void virtualAudioWriteReport();

bool virtualAudioIsOpen();
int32_t virtualAudioRate();
// How many times waveOutputOpen has been called, successful or not.
uint32_t virtualAudioOpenCalls();
// The buffer handed to waveOutputPlayLoop and its size in bytes; null and 0
// when nothing plays.
const int16_t* virtualAudioRing();
uint32_t virtualAudioRingBytes();
// Blocks played again before they were refilled, since the last open.
uint32_t virtualAudioUnderruns();
