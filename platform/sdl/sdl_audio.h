#pragma once
#include "audio/output_report.h"

// The report of the SDL platform's wave output (waveOutputReport, see
// sdl_audio.cpp): driver
// "libpulse" when it plays through the sound server's own client library,
// otherwise SDL's audio driver ("pulseaudio", "alsa", ...; "dummy" when no
// sound device could be opened and the ring is consumed silently), with its
// counts since the output was last opened. All empty while it is closed.

// Stops the sound at once, the process being about to end; the counts stay
// for the report.
void sdlAudioSilence();

// Writes the report to standard error when LUMEN_AUDIO_STATS asks for it,
// once per opening: the output's close does, and so does the end of the
// process with the output still open (Escape, closing the window).
void sdlAudioWriteReport();
