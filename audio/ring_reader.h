#pragma once
#include <atomic>
#include <cstdint>

// The device's side of the sound ring, as the outputs that pull their sound
// take it (the sound server's write requests, SDL's callback, WASAPI's
// buffer as it empties): bytes copied
// from the ring at the device's own cursor, round its end, counted, and the
// blocks among them that were taken stale counted as underruns. Written by
// the device's thread only; the counters are read from any thread. The cursor
// is always the count taken, round the ring.
struct RingReader {
    const uint8_t* ring = nullptr;  // null until playback starts
    uint32_t ringBytes = 0;
    uint32_t cursor = 0;
    // Bytes taken since the output opened, 64 bits wide.
    std::atomic<uint64_t> taken{0};
    std::atomic<uint32_t> underruns{0};
};

// Forgets the ring and the counts, for a new opening.
void ringReaderReset(RingReader& reader);

// Plays `bytes` bytes at `ring` from its start from now on; a null ring plays
// silence.
void ringReaderStart(RingReader& reader, const void* ring, uint32_t bytes);

// Copies the next `bytes` bytes (whole frames) of the ring to `out` and counts
// them; before the ring is given, silence, not counted.
void ringReaderTake(RingReader& reader, uint8_t* out, uint32_t bytes);

// Moves on by `bytes` bytes (whole frames) that no one hears, as a device
// that is gone would have taken them: counted as taken, never as underruns.
// Nothing before the ring is given.
void ringReaderSkip(RingReader& reader, uint64_t bytes);
// The same counts for a device that plays the ring by itself and reports
// where it is (the wave mapper's looping buffer, a silent output's clock):
// its 32-bit byte position carried on in 64 bits, and the stale blocks it
// reached on the way. Moved by one thread (the mixing thread, as it reads
// the position); the count is read from any thread.
struct RingPosition {
    uint32_t last = 0;
    uint64_t total = 0;
    std::atomic<uint32_t> underruns{0};
};

void ringPositionReset(RingPosition& position);

// Moves to the device's position `bytes` (wrapping at 2^32), counting the
// blocks it reached stale; returns `bytes`.
uint32_t ringPositionMove(RingPosition& position, uint32_t bytes);
