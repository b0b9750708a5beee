#pragma once
#include <cstdint>

#include "audio/output_report.h"

// The wave output through the sound server's own client library (PulseAudio's
// protocol, which PipeWire desktops serve as well). Its functions mirror
// those of audio/wave_output.h for the SDL platform's edge, which chooses
// between this output and SDL's.

// Connects to the sound server of the environment (never starting one) and
// opens a playback stream for 16-bit stereo at `rate`. False where no server
// answers within a moment or the stream is refused.
bool pulseOutputOpen(int32_t rate);

void pulseOutputPlayLoop(const void* ring, uint32_t bytes);

// Bytes the server has taken from the ring; while the server is away, the
// count goes on at the wall clock's pace, and a server that comes back takes
// on from there.
uint32_t pulseOutputBytesPlayed();

// Bytes of those the server's device has played aloud, by the server's own
// timing of the stream; never ahead of the played count.
uint32_t pulseOutputBytesHeard();

// Driver "libpulse"; the device gaps are the server's underflows and its
// returns after going away, each with the silence heard; the server's
// outages with their times.
OutputReport pulseOutputReport();

// Ends the stream at once, and with it what the server still holds of it;
// the counts stay for the report, and nothing is tried again.
void pulseOutputSilence();

void pulseOutputClose();
