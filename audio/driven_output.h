#pragma once
#include <cstdint>

// A sound device played by its caller: no mixing thread runs, and the caller
// moves the device's play position itself, filling the blocks the thread
// would have run on the way. The in-memory device of the tests and offline
// tools is one (the caller steps it frame by frame); the web page's are two
// more (its audio worklet plays the song as the browser asks for sound, and
// the page follows the audio clock with a silent copy of it, for the heard
// position).

// Defined by the edges whose device can be driven. From the next sound
// device opened on, no mixing thread starts: the caller fills the blocks.
void drivenOutputTakeOver();

// Moves the device's 32-bit byte counter to `bytes` (wrapping like a real
// device's).
void drivenOutputSetBytesPlayed(uint32_t bytes);

// What the device plays, handed on as it plays it: `count` 16-bit stereo
// frames (left, right) read from the ring as it stands, before the fills
// refill what lies behind them.
using PlayedFramesSink = void (*)(const int16_t* frames, int32_t count, void* context);

// Plays the driven device on from `framesPlayed` frames since it opened to
// `target`, in pieces no longer than the mixing thread's rest between two
// looks at the device, so that the song is where the thread would have
// brought it. Each piece goes to `sink` (when given), then the counter moves
// past it and every block that has come due is filled. `framesPlayed` is moved to
// `target`; a target not ahead of it does nothing. Without an open device
// the counter still moves.
void drivenOutputPlay(uint64_t& framesPlayed, uint64_t target, PlayedFramesSink sink, void* context);
