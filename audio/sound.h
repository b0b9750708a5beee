#pragma once
#include <atomic>
#include <cstdint>

#include "audio/voices.h"

struct Replay;

// The sound device, its ring of output blocks and the mixing thread.

extern int32_t bufferMilliseconds;
extern int32_t blockLength;
extern int32_t blockCount;
extern int32_t ringFrames;
extern int16_t* outputRing;
extern float* accumulation;
extern int32_t fillIndex;
extern float secondsPerFrame;

extern std::atomic<uint8_t> stopRequested;
extern std::atomic<uint8_t> threadFinished;

// The frame rates soundOpen takes. Rates outside would give blocks of no
// frames or overflow the block arithmetic.
constexpr int32_t soundLowestRate = 50;
constexpr int32_t soundHighestRate = 1000000;

// Sets the ring's length for the next soundOpen: whole 20 ms blocks, at
// least one.
void soundSetBufferLength(int32_t milliseconds);
bool soundOpen(int32_t rate);
void soundClose();

// One pass of the mixing thread without the sleep: given the device's byte
// counter, decides which block to fill and fills it. Returns true when a block
// was filled. Tests and offline tools drive it with any byte counter.
bool mixingPass(uint32_t bytesPlayed);

// The same, but a block filled goes, as 16-bit frames, to `destination`
// (room for blockLength frames) instead of into the ring, whose block keeps
// what it held; a null destination is the ring's. For offline tools that take
// each block as it is filled: they are spared the copy out of the ring.
bool mixingPassInto(uint32_t bytesPlayed, int16_t* destination);

// The thread's rest after the passes that were due, before it looks at the
// device again.
constexpr uint32_t mixingThreadRestMilliseconds = 2;

// The thread entry: passes until stopRequested, resting after each round.
void mixingThread();

// The longest time the sound may spend between leaving the ring and being
// heard (a sound server's buffer and its device's, a wireless headset's
// included): the records of what each block holds reach this far back.
constexpr int32_t soundHeardHistoryMilliseconds = 1000;

// How far behind the device's played count soundHeardPosition can still
// answer, in bytes: a device that says it holds more is taken to hold this.
uint32_t soundHeardReachBytes();

// How much a device that has taken `bytesTaken` bytes since it opened may
// take on without reaching sound the mixing thread has not made yet for it:
// up to the first block ahead not yet refilled since the device last played
// it, and never more than the ring less a block. 0 while no device is open.
// Any thread.
uint32_t soundFreshBytesAhead(uint64_t bytesTaken);

// Of the blocks whose first frame the device reached between the two frame
// counts (frames played since the device opened, framesBefore included,
// framesAfter not), how many it played stale: not refilled since it last
// played them. The wave output layers count underruns with it.
uint32_t soundCountStaleBlocks(uint64_t framesBefore, uint64_t framesAfter);

// Where the listener is in the song: the order position, row and play time of
// the sound the device is playing aloud now, not of the block being mixed.
struct HeardPosition {
    int32_t order = 0;
    int32_t row = 0;
    float seconds = 0.0f;
};

// The position of `replay` in the sound heard `aheadNanoseconds` from now
// (0: now), from the records the mixing thread keeps for each ring block and
// the device's play position less what the device still holds, carried on at
// the device's rate. Lock-free; main thread. Nothing of the replay heard yet
// (the ring's first lap, or it is not the first playing replay): all zero.
// Returns false, leaving `position` alone, when no sound device is open.
bool soundHeardPosition(const Replay* replay, HeardPosition& position, int64_t aheadNanoseconds = 0);
