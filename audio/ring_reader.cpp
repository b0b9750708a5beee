/*
 * Keeps the device's side of the sound ring and its counts. ringReaderTake copies from the cursor,
 * wrapping at the ring's end, and adds to the underrun count the stale blocks it crossed, as
 * soundCountStaleBlocks judges them from frame counts (bytes >> 2). ringReaderSkip moves the
 * cursor and count without counting underruns. ringPositionMove counts the same way for devices
 * that report a 32-bit position.
 */
#include "audio/ring_reader.h"

#include <cstring>

#include "audio/sound.h"

void ringReaderReset(RingReader& reader) {
    reader.ring = nullptr;
    reader.ringBytes = 0;
    reader.cursor = 0;
    reader.taken = 0;
    reader.underruns = 0;
}

void ringReaderStart(RingReader& reader, const void* ring, uint32_t bytes) {
    reader.ring = static_cast<const uint8_t*>(ring);
    reader.ringBytes = ring ? bytes : 0;
    reader.cursor = 0;
}

void ringReaderTake(RingReader& reader, uint8_t* out, uint32_t bytes) {
    if (!reader.ring || reader.ringBytes == 0) {
        std::memset(out, 0, bytes);
        return;
    }
    uint32_t done = 0;
    while (done < bytes) {
        // Copies up to the ring's end, then wraps: with ringBytes 1000, cursor 900 and 300 wanted,
        // it copies 100 and then 200.
        uint32_t piece = reader.ringBytes - reader.cursor;
        if (piece > bytes - done) piece = bytes - done;
        std::memcpy(out + done, reader.ring + reader.cursor, piece);
        done += piece;
        reader.cursor += piece;
        if (reader.cursor == reader.ringBytes) reader.cursor = 0;
    }
    const uint64_t before = reader.taken.load(std::memory_order_relaxed);
    reader.underruns.fetch_add(soundCountStaleBlocks(before >> 2, (before + bytes) >> 2), std::memory_order_relaxed);
    // Stored with release only after the underruns are added.
    reader.taken.store(before + bytes, std::memory_order_release);
}

void ringReaderSkip(RingReader& reader, uint64_t bytes) {
    if (!reader.ring || reader.ringBytes == 0) return;
    // Reduced before adding, so a 64-bit skip cannot overflow the sum.
    reader.cursor = static_cast<uint32_t>((reader.cursor + bytes % reader.ringBytes) % reader.ringBytes);
    reader.taken.store(reader.taken.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
}

void ringPositionReset(RingPosition& position) {
    position.last = 0;
    position.total = 0;
    position.underruns = 0;
}

uint32_t ringPositionMove(RingPosition& position, uint32_t bytes) {
    const uint64_t before = position.total;
    // The unsigned difference carries across a wrap: last 0xFFFFFF00 and bytes 0x100 add 0x200.
    position.total += static_cast<uint32_t>(bytes - position.last);
    position.last = bytes;
    position.underruns.fetch_add(soundCountStaleBlocks(before >> 2, position.total >> 2), std::memory_order_relaxed);
    return bytes;
}
