#pragma once
#include <cstdint>

#include "audio/output_report.h"

// The sound device's platform edge: what the ring and the mixing thread of
// audio/sound.cpp need and nothing more. Implemented by the SDL2, Win32
// (waveOut) and virtual platform libraries.

// Opens the default output for 16-bit signed stereo PCM at `rate` frames per
// second. Returns false when there is no such device or the format is refused.
bool waveOutputOpen(int32_t rate);

// Starts playing `bytes` bytes at `ring` from the start, over and over without
// end, until waveOutputClose. The buffer stays the caller's and must live
// until then.
void waveOutputPlayLoop(const void* ring, uint32_t bytes);

// Bytes played since the device was opened, 32 bits wide: wraps after 2^32.
// These are the bytes the device has taken from the ring; the mixing thread
// may refill what lies behind them.
uint32_t waveOutputBytesPlayed();

// Of those, the bytes the listener has heard: less what the device still
// holds in its own buffers, where the platform can tell; otherwise the same
// count. 32 bits wide like the played count, and never ahead of it.
uint32_t waveOutputBytesHeard();

// A position that a driver reports in frames (one 16-bit stereo frame is 4
// bytes) as the byte count. A 32-bit frame counter wraps at 2^32 frames, and
// the product keeps wrapping with the byte counter's 2^32.
inline uint32_t waveOutputBytesFromFrames(uint32_t frames) {
    return frames * 4u;
}

// Stops playback, gives the buffer back and closes the device. Safe to call
// when nothing is open.
void waveOutputClose();

// What the output tells of its run so far (audio/output_report.h).
OutputReport waveOutputReport();

// The mixing thread: starts `entry(context)` on a new thread at the highest
// priority the platform allows. Returns false when no thread could be started
// (or the platform's device is driven by its caller: no thread runs).
bool mixThreadStart(void (*entry)(void* context), void* context);

// Waits for the thread started last to return from its entry and releases
// the platform's handle of it. Nothing when none was started.
void mixThreadJoin();
