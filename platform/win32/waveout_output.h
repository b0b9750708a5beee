#pragma once
#include <cstdint>

#include "audio/output_report.h"

// The wave output through the wave mapper (waveOut), where WASAPI cannot
// open: it plays the caller's ring as one looping buffer. Its functions
// mirror those of audio/wave_output.h for the Win32 edge.

bool waveMapperOpen(int32_t rate);
void waveMapperPlayLoop(const void* ring, uint32_t bytes);

// The position the wave mapper reports. Read by the mixing thread, which
// counts the stale blocks on the way.
uint32_t waveMapperBytesPlayed();

// The same position, taken as the one heard: the wave mapper tells nothing of
// what it still holds.
uint32_t waveMapperBytesHeard();

// Driver "waveout"; the blocks it played stale are counted from the
// positions the mixing thread reads. It reports no gaps.
OutputReport waveMapperReport();

void waveMapperClose();
