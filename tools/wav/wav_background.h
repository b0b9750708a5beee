#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "wav_writer.h"

// Hands the sound for a WavWriter to a thread of its own, so that the
// operating system's work of taking it in overlaps the making of the next
// sound rather than following it. The sound goes through a few chunks of
// fixed size, taken in turn: memory does not grow with the sound's length.
// Only the thread touches the WavWriter between start and finish.
struct WavBackground {
    WavWriter* wav = nullptr;
    // chunkCount chunks of chunkValues values, left unset: a chunk's values
    // are written before it is handed over.
    std::unique_ptr<int16_t[]> chunks;
    size_t chunkValues = 0;
    size_t chunkCount = 0;
    size_t filling = 0;         // values in the chunk being filled
    // Chunks counted from the start: handed over to the thread, and written
    // by it. The chunk being filled is number `handed` (modulo the count).
    uint64_t handed = 0;
    uint64_t written = 0;
    bool finishing = false;     // no chunk comes after the last one handed
    bool failed = false;        // a write failed: what follows is dropped
    bool threaded = false;      // false: the thread could not start, writes are direct
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
};

// Chunks of 128 KiB: large writes and few hand-overs (each may wake the
// thread), while the chunks' pages, each a fault on first touch, stay few.
constexpr size_t wavBackgroundChunkValues = 1 << 16;
constexpr size_t wavBackgroundChunkCount = 4;

// Starts the thread for `wav`, already open. Where no thread can start, or
// there is no memory for the chunks, the sound is written directly, as
// wavAppend writes it.
void wavBackgroundStart(WavBackground& background, WavWriter& wav, size_t chunkValues = wavBackgroundChunkValues,
                        size_t chunkCount = wavBackgroundChunkCount);

// Appends `count` values, left then right. False once any write has failed.
// Values already in place, made where wavBackgroundRoom pointed, are taken
// without a copy.
bool wavBackgroundAppend(WavBackground& background, const int16_t* values, size_t count);

// Where the next `count` values can be made in place, in the chunk being
// filled, to be appended from there; null when that chunk has less room
// left, or no thread runs.
int16_t* wavBackgroundRoom(WavBackground& background, size_t count);

// Writes what is left and ends the thread; the WavWriter is then the
// caller's again, to close. False when any write failed.
bool wavBackgroundFinish(WavBackground& background);
