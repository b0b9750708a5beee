#pragma once
#include <cstdint>

#include "audio/output_report.h"
#include "audio/voices.h"

struct Replay;

// The sound device: the ring of output blocks the platform's wave output
// plays, the records of what each block holds of the song, the mixing thread
// that fills the blocks, and the mixing rate. One object, kept in
// audio/sound.cpp: the platform's wave output it plays through is one per
// process. These functions are all that is seen of it.

// The frame rates soundOpen takes. Rates outside would give blocks of no
// frames or overflow the block arithmetic.
constexpr int32_t soundLowestRate = 50;
constexpr int32_t soundHighestRate = 1000000;

// The ring is made of blocks of this length, rounded up to whole 4 frames.
constexpr int32_t soundBlockMilliseconds = 20;

// The buffer length soundOpen takes when none is given.
constexpr int32_t soundDefaultBufferMilliseconds = 200;

// Opens the platform's wave output at `rate` frames per second, with a ring
// of two buffers of `bufferMilliseconds` (whole blocks, at least one), and
// starts the mixing thread unless a driven output has taken over (its caller
// then fills the blocks). Closes an open device first. False when the stream
// functions are not registered, the rate is outside the range above, the
// output refuses, or memory runs out; the device is then closed.
bool soundOpen(int32_t rate, int32_t bufferMilliseconds = soundDefaultBufferMilliseconds);

// Stops the mixing thread (waking it from its rest) and waits for it to end,
// then closes the wave output and frees the ring. Safe when nothing is open.
void soundClose();

// What the open device is made of; all zero while none is open.
struct SoundGeometry {
    int32_t rate = 0;
    int32_t blockFrames = 0;
    int32_t blockCount = 0;
    int32_t ringFrames = 0;
    float secondsPerFrame = 0.0f;
};
SoundGeometry soundGeometry();

// Whether the mixing thread runs (from soundOpen to soundClose).
bool soundThreadRunning();

// What the wave output tells of its run so far: the driver, underruns,
// device gaps and outages.
OutputReport soundStatistics();

// What the mixing thread does each time it looks at the device, without its
// rest: given the device's byte counter, decides which block is due and
// fills it. Returns true when a block was filled. Tests and offline tools
// drive it with any byte counter.
bool soundFillDueBlock(uint32_t bytesPlayed);

// The block a fill made: its place in the ring, the device frame (counted
// from the open) at which it will be heard, and its sound, blockFrames 16-bit
// stereo frames: the caller's buffer when one was given, else the ring's
// block (valid until the device moves a lap on).
struct MixedBlock {
    int32_t ringBlock = -1;
    uint64_t heardFromFrame = 0;
    const int16_t* sound = nullptr;
    int32_t frames = 0;
};

// The same fill, for offline tools that take each block as it is made:
// the block goes, as 16-bit frames, to `destination` (room for blockFrames
// frames) instead of into the ring, whose block keeps what it held; a null
// destination is the ring's. Returns false, leaving `block` alone, when no
// block was due.
bool soundMixInto(uint32_t bytesPlayed, int16_t* destination, MixedBlock& block);

// The thread's rest after the blocks that were due, before it looks at the
// device again.
constexpr uint32_t mixingThreadRestMilliseconds = 2;

// The ring as the device plays it, ringFrames 16-bit stereo frames; null
// while no device is open. For driven outputs that hand on what they play.
const int16_t* soundRing();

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
// the device's rate. Main thread; waits for at most one block's fill. Nothing
// of the replay heard yet (the ring's first lap, or it is not the first
// playing replay): all zero. Returns false, leaving `position` alone, when no
// sound device is open.
bool soundHeardPosition(const Replay* replay, HeardPosition& position, int64_t aheadNanoseconds = 0);
