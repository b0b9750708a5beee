#pragma once
#include <cstdint>

#include "audio/output_report.h"

// The wave output through WASAPI in shared mode (Windows Vista and later).
// Its functions mirror those of audio/wave_output.h for the Win32 edge,
// which chooses between this output, the wave mapper's and a silent one.

// Opens the default render device for 16-bit stereo at `rate` (the system
// converts to its own mix format). False where there is no device or the
// stream is refused.
bool wasapiOutputOpen(int32_t rate);

void wasapiOutputPlayLoop(const void* ring, uint32_t bytes);

// Bytes handed to the device from the ring; after a loss of the device, the
// count goes on at the wall clock's pace from where it stood.
uint32_t wasapiOutputBytesPlayed();

// Bytes of those the device has played aloud, by its own clock
// (IAudioClock), carried on from the clock's time stamp; never ahead of the
// played count.
uint32_t wasapiOutputBytesHeard();

// Driver "wasapi"; the device gaps are the times it found its buffer empty;
// a device that went away (unplugged, disabled) is reported lost at its time.
OutputReport wasapiOutputReport();

void wasapiOutputClose();
