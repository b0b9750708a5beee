#include "audio/sound.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "audio/mixer.h"
#include "audio/stream.h"
#include "audio/wave_output.h"
#include "core/list.h"
#include "core/platform.h"
#include "player/playing.h"

namespace {

// What each block the device plays holds of the song, so that the show can
// draw what is heard rather than what was just mixed: the first playing
// replay's order position and row at the block's start and at every tick
// inside it that changes them, and its play clock at the start. Written by
// the block fill as it fills the block and read by soundHeardPosition, both
// under the mix lock. Position changes past the last step (only at tick rates
// of several ticks a millisecond) are folded into the last step.
constexpr int32_t maxPositionSteps = 8;

struct PositionStep {
    int32_t frame = 0;  // from the block's first frame
    int32_t order = 0;
    int32_t row = 0;
};

struct BlockRecord {
    bool filled = false;
    // The device's 32-bit byte counter when the block's first frame plays.
    uint32_t heardFromByte = 0;
    const Replay* module = nullptr;
    float seconds = 0.0f;
    int32_t stepCount = 0;
    PositionStep steps[maxPositionSteps];
};

// The sound device. Who touches what (docs/ARCHITECTURE.md, threads):
// - the geometry, the ring's address, the records' and stamps' storage and
//   `outputOpen` are written by the main thread only while neither the mixing
//   thread nor the device's thread runs (before the wave output plays the
//   ring and the thread starts, after both have stopped), and only read
//   otherwise;
// - the ring's blocks, the accumulation, the records, the fill cursor and the
//   byte count, `stopping` are the mix lock's: a block fill holds it for
//   each block, the main thread for the heard position and for closing;
// - the fill stamps are atomics, stored with release after the block's sound
//   and loaded with acquire by the device's thread, which takes no lock.
struct SoundDevice {
    SoundGeometry geometry;
    bool outputOpen = false;
    // The accumulation starts at the allocation's first 16-byte boundary.
    std::unique_ptr<uint8_t[]> accumulationAllocation;
    float* accumulation = nullptr;
    std::unique_ptr<int16_t[]> ring;
    // For each ring block, 1 + the device block (counted from the open) that
    // was playing when the block was last filled; 0 when never filled.
    std::unique_ptr<std::atomic<uint64_t>[]> fillStamps;
    // A lap of the ring and then the blocks of the longest time the sound may
    // take from the ring to the listener's ears: the device may still be
    // playing aloud a block that the thread has already refilled for the next
    // lap, and a sound server holds what it has taken in its own buffers, and
    // its device in theirs, for some hundreds of milliseconds where the output
    // is a wireless headset.
    std::unique_ptr<BlockRecord[]> records;
    int32_t recordCount = 0;

    int32_t fillIndex = 0;
    // The device's 32-bit byte counter, carried on in 64 bits: each fill adds
    // the unsigned difference from the count it saw last, so the ring stays
    // in step when the counter wraps after 2^32 bytes.
    uint32_t lastBytesPlayed = 0;
    uint64_t bytesPlayedTotal = 0;
    // The record the last question was answered from. Between two questions
    // the play position moves on by less than a block (the band asks on
    // every row), so the search starts there.
    int32_t lastHeardRecord = 0;

    bool threadStarted = false;
    bool stopping = false;
    // Wakes the mixing thread from its rest when the device closes.
    std::condition_variable wake;
};

SoundDevice device;

// The writer's side of one record: opened before the first step.
void recordOpen(BlockRecord& record, uint32_t heardFromByte, const Replay* module) {
    record.filled = true;
    record.heardFromByte = heardFromByte;
    record.module = module;
    record.stepCount = 0;
    if (module) record.seconds = module->playSeconds.load(std::memory_order_relaxed);
}

void recordStep(BlockRecord& record, int32_t frame, const Replay& module) {
    const int32_t order = module.orderPosition.load(std::memory_order_relaxed);
    const int32_t row = module.row.load(std::memory_order_relaxed);
    const int32_t count = record.stepCount;
    if (count > 0) {
        PositionStep& last = record.steps[count - 1];
        if (last.order == order && last.row == row) return;
        const bool sameFrame = last.frame == frame;
        if (sameFrame || count == maxPositionSteps) {
            // The first step always stays at the block's first frame.
            if (!sameFrame) last.frame = frame;
            last.order = order;
            last.row = row;
            return;
        }
    }
    record.steps[count] = PositionStep{frame, order, row};
    record.stepCount = count + 1;
}

Replay* firstPlayingReplay() {
    for (Replay* module = playingModules.next; module != &playingModules; module = module->next) {
        if (module->playing.load(std::memory_order_relaxed)) return module;
    }
    return nullptr;
}

// Mixes one playing replay's part of a block into `slice`, ticking it on the
// way; its positions go to `record` when given.
void mixReplay(Replay& module, float* slice, BlockRecord* record) {
    const int32_t blockFrames = device.geometry.blockFrames;
    if (record) recordStep(*record, 0, module);
    int32_t countdown = module.samplesToNextTick;
    int32_t done = 0;
    while (done < blockFrames) {
        if (countdown <= 0) {
            if (module.tickHandler) module.tickHandler(&module);
            if (record) recordStep(*record, done, module);
            countdown = module.samplesPerTick;
            // A tick length below one frame would never end the block; such
            // a replay ticks once per rest of block instead.
            if (countdown < 1) countdown = blockFrames - done;
        }
        const int32_t piece = countdown < blockFrames - done ? countdown : blockFrames - done;
        mixVoices(slice + 2 * static_cast<size_t>(done), mixerVoiceList(), piece);
        countdown -= piece;
        done += piece;
        const float seconds = module.playSeconds.load(std::memory_order_relaxed);
        module.playSeconds.store(seconds + static_cast<float>(piece) * device.geometry.secondsPerFrame,
                                 std::memory_order_relaxed);
    }
    module.samplesToNextTick = countdown;
}

// Fills ring block `index`, whose first frame the device will play as frame
// `heardFromFrame` since it opened, while it plays frame `deviceFrame`. The
// 16-bit sound goes to `output`: the ring's block, or a caller's place.
void fillBlock(int32_t index, uint64_t deviceFrame, uint64_t heardFromFrame, int16_t* output) {
    const int32_t blockFrames = device.geometry.blockFrames;
    float* slice = device.accumulation + 2 * static_cast<size_t>(index) * blockFrames;
    std::memset(slice, 0, 2 * sizeof(float) * static_cast<size_t>(blockFrames));

    const uint64_t heardBlock = heardFromFrame / static_cast<uint64_t>(blockFrames);
    BlockRecord& record = device.records[static_cast<size_t>(heardBlock % static_cast<uint64_t>(device.recordCount))];
    const Replay* recorded = firstPlayingReplay();
    // The device's byte counter is 32 bits wide; the record keeps its value.
    recordOpen(record, static_cast<uint32_t>(heardFromFrame * 4), recorded);

    Replay* head = &playingModules;
    Replay* next = nullptr;
    for (Replay* module = head->next; module != head; module = next) {
        // Taken first: a tick handler may unlink its own Replay.
        next = module->next;
        if (!module->playing.load(std::memory_order_relaxed)) continue;
        mixReplay(*module, slice, module == recorded ? &record : nullptr);
    }

    convertBlock(output, slice, blockFrames);
    // Released after the sound: a device that takes only fresh blocks
    // (soundFreshBytesAhead) sees the sound once it sees the stamp.
    device.fillStamps[index].store(deviceFrame / static_cast<uint64_t>(blockFrames) + 1, std::memory_order_release);
}

// Frees what soundOpen made, closing the wave output first: it plays from the
// ring. Under the mix lock, with the mixing thread stopped.
void releaseDevice() {
    voicesRelease();
    if (device.outputOpen) {
        waveOutputClose();
        device.outputOpen = false;
    }
    device.accumulationAllocation.reset();
    device.accumulation = nullptr;
    device.ring.reset();
    device.fillStamps.reset();
    device.records.reset();
    device.recordCount = 0;
    device.geometry = SoundGeometry{};
}

// Bytes allocated beyond the accumulation area, for its alignment.
constexpr size_t accumulationSlack = 256;

// The accumulation area for the ring's frames, starting at a 16-byte
// boundary for the vector loops.
bool allocateAccumulation() {
    constexpr size_t alignment = 16;
    const size_t bytes = static_cast<size_t>(device.geometry.ringFrames) * 2 * sizeof(float);
    device.accumulationAllocation.reset(new (std::nothrow) uint8_t[bytes + accumulationSlack]());
    if (!device.accumulationAllocation) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(device.accumulationAllocation.get());
    device.accumulation = reinterpret_cast<float*>((address + alignment - 1) & ~(alignment - 1));
    return true;
}

// Blocks enough to cover soundHeardHistoryMilliseconds at `rate`.
int32_t heardHistoryBlocks(int32_t block, int32_t rate) {
    const int64_t frames = static_cast<int64_t>(rate) * soundHeardHistoryMilliseconds / 1000;
    return static_cast<int32_t>((frames + block - 1) / block);
}

// The ring the device plays and the records of its blocks.
bool allocateRing() {
    const SoundGeometry& geometry = device.geometry;
    // Zero-filled: the device plays the whole ring from the start.
    device.ring.reset(new (std::nothrow) int16_t[static_cast<size_t>(geometry.ringFrames) * 2]());
    device.fillStamps.reset(new (std::nothrow) std::atomic<uint64_t>[static_cast<size_t>(geometry.blockCount)]());
    device.recordCount = geometry.blockCount + heardHistoryBlocks(geometry.blockFrames, geometry.rate);
    device.records.reset(new (std::nothrow) BlockRecord[static_cast<size_t>(device.recordCount)]);
    return device.ring && device.fillStamps && device.records;
}

// The device's blocks and ring for `rate` and a buffer of `bufferMilliseconds`;
// false when the ring would not be addressable.
bool planGeometry(int32_t rate, int32_t bufferMilliseconds) {
    if (bufferMilliseconds < soundBlockMilliseconds) bufferMilliseconds = soundBlockMilliseconds;
    const int32_t block = (rate * soundBlockMilliseconds / 1000 + 3) & ~3;
    const int32_t blocks = 2 * (bufferMilliseconds / soundBlockMilliseconds);
    const int64_t frames = static_cast<int64_t>(blocks) * block;
    // The accumulation area (8 bytes a frame) must stay addressable by int32.
    if (frames * 2 * static_cast<int64_t>(sizeof(float)) + static_cast<int64_t>(accumulationSlack) > INT32_MAX) return false;
    device.geometry = SoundGeometry{rate, block, blocks, static_cast<int32_t>(frames), static_cast<float>(1.0 / rate)};
    return true;
}

void mixingThread(void* context);

// Songs already playing get tick lengths for the new rate; then the mixing
// thread starts.
void startMixing() {
    for (Replay* module = playingModules.next; module != &playingModules; module = module->next) {
        replaySetOutputRate(module, mixerRate());
    }
    device.stopping = false;
    device.threadStarted = mixThreadStart(mixingThread, &device);
}

// Whether the device's block `block` (counted from the open) holds what the
// mixing thread made for the lap in which the device plays it: filled after
// the device last left it, that is while the device played block
// (block - count + 1) or later. The first lap plays the silence the ring
// starts with.
bool blockIsFresh(uint64_t block) {
    const uint64_t count = static_cast<uint64_t>(device.geometry.blockCount);
    if (block < count) return true;
    const uint64_t stamp = device.fillStamps[static_cast<size_t>(block % count)].load(std::memory_order_acquire);
    return stamp >= block - count + 2;
}

// Whether the device, now at `framesPlayed`, has gone past the block that
// ring block `index` was last filled for (or, never filled, the silence of
// the first lap): it took a whole lap or more at once.
bool deviceLapped(int32_t index, uint64_t framesPlayed) {
    const uint64_t count = static_cast<uint64_t>(device.geometry.blockCount);
    const uint64_t slot = static_cast<uint64_t>(index);
    const uint64_t stamp = device.fillStamps[static_cast<size_t>(index)].load(std::memory_order_relaxed);
    // The device's block while the ring block was filled, and the block it
    // was filled for: the next the device reaches with that ring block, or
    // the one it was in when it was filled late.
    uint64_t heldBlock = slot;
    if (stamp != 0) {
        const uint64_t filledDuring = stamp - 1;
        heldBlock = filledDuring + (slot + count - filledDuring % count) % count;
    }
    return framesPlayed / static_cast<uint64_t>(device.geometry.blockFrames) > heldBlock;
}

// Under the mix lock: the block due, if any, filled into
// `destination` or the ring.
bool fillDueBlockLocked(uint32_t bytesPlayed, int16_t* destination, MixedBlock* filled) {
    if (!device.ring || !device.accumulation) return false;
    const SoundGeometry& geometry = device.geometry;
    device.bytesPlayedTotal += static_cast<uint32_t>(bytesPlayed - device.lastBytesPlayed);
    device.lastBytesPlayed = bytesPlayed;
    const uint64_t framesPlayed = device.bytesPlayedTotal >> 2;
    const uint64_t ring = static_cast<uint64_t>(geometry.ringFrames);
    const auto playing = static_cast<int32_t>((framesPlayed % ring) / static_cast<uint64_t>(geometry.blockFrames));

    // The blocks from fillIndex up to the one being played, round the ring,
    // are those the device has left since they were filled: each is due, the
    // oldest first. A device that takes its sound in pieces of more than a
    // block may leap over several at once, over the ring's end too; waiting
    // for it to come round to the ring's first blocks again would let it play
    // a whole lap of stale sound. Where fillIndex is the block being played,
    // nothing is due, unless the device came round to it a whole lap or more
    // since it was filled: then it, and every block after it, is.
    const int32_t index = device.fillIndex;
    if (index == playing && !deviceLapped(index, framesPlayed)) return false;

    // The block is heard when the device next reaches it: later in this lap
    // of the ring, or in the next.
    uint64_t heardFrom = framesPlayed - framesPlayed % ring + static_cast<uint64_t>(index) * geometry.blockFrames;
    if (index < playing) heardFrom += ring;

    int16_t* ringBlock = device.ring.get() + 2 * static_cast<size_t>(index) * geometry.blockFrames;
    int16_t* output = destination ? destination : ringBlock;
    fillBlock(index, framesPlayed, heardFrom, output);
    device.fillIndex = index + 1 < geometry.blockCount ? index + 1 : 0;
    if (filled) *filled = MixedBlock{index, heardFrom, output, geometry.blockFrames};
    return true;
}

// Every block that is due, then a rest, until the device closes: soundClose
// wakes the rest at once.
void mixingThread(void* context) {
    auto& sound = *static_cast<SoundDevice*>(context);
    std::unique_lock<std::mutex> lock(mixLock());
    while (!sound.stopping) {
        // The device's count is read without the mix lock: some outputs take
        // their own lock for it, which the device's thread may hold.
        lock.unlock();
        const uint32_t played = waveOutputBytesPlayed();
        lock.lock();
        if (sound.stopping) break;
        if (fillDueBlockLocked(played, nullptr, nullptr)) continue;
        sound.wake.wait_for(lock, std::chrono::milliseconds(mixingThreadRestMilliseconds),
                            [&sound] { return sound.stopping; });
    }
}

// Stops the mixing thread and waits for it to end.
void stopMixing() {
    {
        std::lock_guard<std::mutex> guard(mixLock());
        device.stopping = true;
    }
    device.wake.notify_all();
    if (device.threadStarted) {
        mixThreadJoin();
        device.threadStarted = false;
    }
}

}  // namespace

bool soundOpen(int32_t rate, int32_t bufferMilliseconds) {
    if (!streamCallbacksRegistered()) return false;
    soundClose();
    if (rate < soundLowestRate || rate > soundHighestRate) return false;
    // No other thread runs yet: the mixing thread starts last, and the wave
    // output takes the ring only from waveOutputPlayLoop on.
    bool ready = planGeometry(rate, bufferMilliseconds) && allocateAccumulation() && allocateRing();
    if (ready) {
        mixerSetRate(rate);
        voicesCreate();
        device.outputOpen = waveOutputOpen(rate);
        ready = device.outputOpen;
    }
    if (!ready) {
        releaseDevice();
        return false;
    }
    device.fillIndex = 0;
    device.lastBytesPlayed = 0;
    device.bytesPlayedTotal = 0;
    device.lastHeardRecord = 0;
    waveOutputPlayLoop(device.ring.get(), static_cast<uint32_t>(device.geometry.ringFrames) * 4);
    startMixing();
    return true;
}

void soundClose() {
    stopMixing();
    std::lock_guard<std::mutex> guard(mixLock());
    releaseDevice();
}

SoundGeometry soundGeometry() { return device.geometry; }

bool soundThreadRunning() { return device.threadStarted; }

OutputReport soundStatistics() { return waveOutputReport(); }

const int16_t* soundRing() { return device.ring.get(); }

bool soundFillDueBlock(uint32_t bytesPlayed) {
    std::lock_guard<std::mutex> guard(mixLock());
    return fillDueBlockLocked(bytesPlayed, nullptr, nullptr);
}

bool soundMixInto(uint32_t bytesPlayed, int16_t* destination, MixedBlock& block) {
    std::lock_guard<std::mutex> guard(mixLock());
    return fillDueBlockLocked(bytesPlayed, destination, &block);
}

uint32_t soundHeardReachBytes() {
    const SoundGeometry& geometry = device.geometry;
    if (device.recordCount <= geometry.blockCount) return 0;
    // The oldest record starts a lap and a block before the device's count at
    // the least (the thread fills the ring a lap ahead of it, less the block
    // it is in); one block more is kept as a margin.
    return static_cast<uint32_t>(device.recordCount - geometry.blockCount - 1) *
           static_cast<uint32_t>(geometry.blockFrames) * 4;
}

uint32_t soundFreshBytesAhead(uint64_t bytesTaken) {
    if (!device.ring || !device.fillStamps) return 0;
    const uint64_t length = static_cast<uint64_t>(device.geometry.blockFrames);
    const uint64_t count = static_cast<uint64_t>(device.geometry.blockCount);
    const uint64_t framesTaken = bytesTaken / 4;
    // The blocks from the first one the device has not yet begun, as far as
    // each is fresh for the lap in which the device will reach it, short of
    // the one a lap on from the device, which the thread may be refilling.
    const uint64_t first = (framesTaken + length - 1) / length;
    uint64_t block = first;
    while (block + 1 < first + count && blockIsFresh(block)) ++block;
    return static_cast<uint32_t>((block * length - framesTaken) * 4);
}

uint32_t soundCountStaleBlocks(uint64_t framesBefore, uint64_t framesAfter) {
    if (!device.fillStamps || framesAfter <= framesBefore) return 0;
    const uint64_t length = static_cast<uint64_t>(device.geometry.blockFrames);
    const uint64_t count = static_cast<uint64_t>(device.geometry.blockCount);
    // The blocks whose first frame lies in [framesBefore, framesAfter); of a
    // longer stretch only the last lap of the ring.
    uint64_t first = (framesBefore + length - 1) / length;
    const uint64_t end = (framesAfter + length - 1) / length;
    if (end - first > count) first = end - count;
    uint32_t stale = 0;
    for (uint64_t block = first; block < end; ++block) {
        if (!blockIsFresh(block)) ++stale;
    }
    return stale;
}

namespace {

// Distances on the 32-bit byte counter beyond this lie ahead, not behind.
constexpr uint32_t halfByteCounter = 0x80000000u;

// The filled record that starts at or before `heardByte` and nearest to it,
// and its distance; null when none does. Under the mix lock.
const BlockRecord* recordHeardAt(uint32_t heardByte, uint32_t& distanceOut) {
    const uint32_t blockBytes = static_cast<uint32_t>(device.geometry.blockFrames) * 4;
    const BlockRecord* best = nullptr;
    uint32_t bestDistance = halfByteCounter;
    const int32_t count = device.recordCount;
    const int32_t first = device.lastHeardRecord % count;
    int32_t bestIndex = first;
    for (int32_t offset = 0; offset < count; ++offset) {
        const int32_t index = (first + offset) % count;
        const BlockRecord& record = device.records[static_cast<size_t>(index)];
        if (!record.filled) continue;
        const uint32_t distance = heardByte - record.heardFromByte;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &record;
            bestIndex = index;
        }
        // Blocks start whole blocks apart: the one the play position lies in
        // is nearer than any other, and the search ends with it.
        if (distance < blockBytes) break;
    }
    device.lastHeardRecord = bestIndex;
    distanceOut = bestDistance;
    return best;
}

}  // namespace

bool soundHeardPosition(const Replay* module, HeardPosition& position, int64_t aheadNanoseconds) {
    if (!device.outputOpen) return false;
    const SoundGeometry& geometry = device.geometry;
    // Whole frames, truncated; the byte counter wraps, so a moment before the
    // one heard now is a step back on it as well. Asked before the mix lock
    // is taken: some outputs take their own lock for it.
    const auto aheadFrames =
        static_cast<int64_t>(static_cast<double>(aheadNanoseconds) * geometry.rate / nanosecondsPerSecond);
    const uint32_t heardByte = waveOutputBytesHeard() + static_cast<uint32_t>(aheadFrames * 4);

    // The block under the play position is the filled one that starts at or
    // before it and nearest to it. When the device replays a block that was
    // not refilled in time, that is the last fresh block, heard to its end.
    std::lock_guard<std::mutex> guard(mixLock());
    uint32_t distance = 0;
    const BlockRecord* best = recordHeardAt(heardByte, distance);
    position = HeardPosition{};
    if (!best || best->module != module || best->stepCount < 1) return true;
    const uint32_t blockBytes = static_cast<uint32_t>(geometry.blockFrames) * 4;
    const auto frame = static_cast<int32_t>((distance < blockBytes ? distance : blockBytes) / 4);
    int32_t step = 0;
    while (step + 1 < best->stepCount && best->steps[step + 1].frame <= frame) ++step;
    position.order = best->steps[step].order;
    position.row = best->steps[step].row;
    position.seconds = best->seconds + static_cast<float>(frame) * geometry.secondsPerFrame;
    return true;
}
