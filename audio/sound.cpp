#include "audio/sound.h"

#include <cstring>
#include <memory>
#include <new>

#include "audio/mixer.h"
#include "audio/stream.h"
#include "audio/wave_output.h"
#include "core/list.h"
#include "core/platform.h"
#include "player/playing.h"

int32_t bufferMilliseconds = 200;
int32_t blockLength = 0;
int32_t blockCount = 0;
int32_t ringFrames = 0;
int16_t* outputRing = nullptr;
float* accumulation = nullptr;
int32_t fillIndex = 0;
float secondsPerFrame = 0.0f;

std::atomic<uint8_t> stopRequested{0};
std::atomic<uint8_t> threadFinished{1};

namespace {

// What accumulation and outputRing point into; the accumulation starts at
// the allocation's first 16-byte boundary.
std::unique_ptr<uint8_t[]> accumulationAllocation;
std::unique_ptr<int16_t[]> ringAllocation;
bool deviceOpen = false;
int32_t deviceRate = 0;
bool threadStarted = false;

// The device's 32-bit byte counter, carried on in 64 bits: each pass adds the
// unsigned difference from the count it saw last, so the ring stays in step
// when the counter wraps after 2^32 bytes.
uint32_t lastBytesPlayed = 0;
uint64_t bytesPlayedTotal = 0;

// What each block the device plays holds of the song, so that the show can draw what is
// heard rather than what was just mixed. The first playing Replay's order
// position and row at the block's start and at every tick inside it that
// changes them, and its play clock at the start. Written by the mixing thread
// as it fills the block, read by the main thread without a lock: a sequence
// count, odd while the record is rewritten, tells the reader to read again.
// Position changes past the last step (only at tick rates of several ticks a
// millisecond) are folded into the last step.
constexpr int32_t maxPositionSteps = 8;

struct PositionStep {
    std::atomic<int32_t> frame{0};  // from the block's first frame
    std::atomic<int32_t> order{0};
    std::atomic<int32_t> row{0};
};

struct BlockRecord {
    std::atomic<uint32_t> sequence{0};  // 0: never filled
    // The device's 32-bit byte counter when the block's first frame plays.
    std::atomic<uint32_t> heardFromByte{0};
    std::atomic<const Replay*> module{nullptr};
    std::atomic<float> seconds{0.0f};
    std::atomic<int32_t> stepCount{0};
    PositionStep steps[maxPositionSteps];
};

// A lap of the ring and then the blocks of the longest time the sound may
// take from the ring to the listener's ears: the device may still be playing
// aloud a block that the thread has already refilled for the next lap, and a
// sound server holds what it has taken in its own buffers, and its device in
// theirs, for some hundreds of milliseconds where the output is a wireless
// headset.
std::unique_ptr<BlockRecord[]> blockRecords;
int32_t recordCount = 0;

// The writer's side of one record: opened before the first step, closed after
// the last.
void recordOpen(BlockRecord& record, uint32_t heardFromByte, const Replay* module) {
    const uint32_t sequence = record.sequence.load(std::memory_order_relaxed);
    record.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Every field is stored with release: a reader that sees any new value
    // also sees the odd sequence count stored before it.
    record.heardFromByte.store(heardFromByte, std::memory_order_release);
    record.module.store(module, std::memory_order_release);
    record.stepCount.store(0, std::memory_order_release);
    if (module) {
        record.seconds.store(module->playSeconds.load(std::memory_order_relaxed), std::memory_order_release);
    }
}

void recordStep(BlockRecord& record, int32_t frame, const Replay& module) {
    const int32_t order = module.orderPosition.load(std::memory_order_relaxed);
    const int32_t row = module.row.load(std::memory_order_relaxed);
    const int32_t count = record.stepCount.load(std::memory_order_relaxed);
    if (count > 0) {
        PositionStep& last = record.steps[count - 1];
        if (last.order.load(std::memory_order_relaxed) == order && last.row.load(std::memory_order_relaxed) == row) {
            return;
        }
        const bool sameFrame = last.frame.load(std::memory_order_relaxed) == frame;
        if (sameFrame || count == maxPositionSteps) {
            // The first step always stays at the block's first frame.
            if (!sameFrame) last.frame.store(frame, std::memory_order_release);
            last.order.store(order, std::memory_order_release);
            last.row.store(row, std::memory_order_release);
            return;
        }
    }
    PositionStep& step = record.steps[count];
    step.frame.store(frame, std::memory_order_release);
    step.order.store(order, std::memory_order_release);
    step.row.store(row, std::memory_order_release);
    record.stepCount.store(count + 1, std::memory_order_release);
}

void recordClose(BlockRecord& record) {
    record.sequence.store(record.sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// For each ring block, 1 + the device block (counted from the open) that was
// playing when the block was last filled; 0 when never filled.
std::unique_ptr<std::atomic<uint64_t>[]> fillStamps;

Replay* firstPlayingReplay() {
    for (Replay* module = playingModules.next; module != &playingModules; module = module->next) {
        if (module->playing.load(std::memory_order_relaxed)) return module;
    }
    return nullptr;
}

// Fills ring block `index`, whose first frame the device will play as frame
// `heardFromFrame` since it opened, while it plays frame `deviceFrame`. The
// 16-bit sound goes to `output`: the ring's block, or a caller's place.
void fillBlock(int32_t index, uint64_t deviceFrame, uint64_t heardFromFrame, int16_t* output) {
    float* slice = accumulation + 2 * static_cast<size_t>(index) * blockLength;
    std::memset(slice, 0, 2 * sizeof(float) * static_cast<size_t>(blockLength));

    BlockRecord& record = blockRecords[static_cast<size_t>(heardFromFrame / static_cast<uint64_t>(blockLength) %
                                                           static_cast<uint64_t>(recordCount))];
    const Replay* recorded = firstPlayingReplay();
    // The device's byte counter is 32 bits wide; the record keeps its value.
    recordOpen(record, static_cast<uint32_t>(heardFromFrame * 4), recorded);

    Replay* head = &playingModules;
    Replay* next = nullptr;
    for (Replay* module = head->next; module != head; module = next) {
        // Taken first: a tick handler may unlink its own Replay.
        next = module->next;
        if (!module->playing.load(std::memory_order_relaxed)) continue;
        const bool recording = module == recorded;
        if (recording) recordStep(record, 0, *module);
        int32_t countdown = module->samplesToNextTick;
        int32_t done = 0;
        while (done < blockLength) {
            if (countdown <= 0) {
                if (module->tickHandler) module->tickHandler(module);
                if (recording) recordStep(record, done, *module);
                countdown = module->samplesPerTick;
                // A tick length below one frame would never end the block;
                // such a Replay ticks once per rest of block instead.
                if (countdown < 1) countdown = blockLength - done;
            }
            const int32_t piece = countdown < blockLength - done ? countdown : blockLength - done;
            mixVoices(slice + 2 * static_cast<size_t>(done), &voiceList, piece);
            countdown -= piece;
            done += piece;
            const float seconds = module->playSeconds.load(std::memory_order_relaxed);
            module->playSeconds.store(seconds + static_cast<float>(piece) * secondsPerFrame,
                                      std::memory_order_relaxed);
        }
        module->samplesToNextTick = countdown;
    }

    recordClose(record);
    convertBlock(output, slice, blockLength);
    // Released after the sound: a device that takes only fresh blocks
    // (soundFreshBytesAhead) sees the sound once it sees the stamp.
    fillStamps[index].store(deviceFrame / static_cast<uint64_t>(blockLength) + 1, std::memory_order_release);
}

void releaseBuffers() {
    voicesRelease();
    accumulationAllocation.reset();
    accumulation = nullptr;
    // The device plays from the ring: it closes before the ring goes.
    if (deviceOpen) {
        waveOutputClose();
        deviceOpen = false;
    }
    ringAllocation.reset();
    outputRing = nullptr;
    fillStamps.reset();
    blockRecords.reset();
    recordCount = 0;
}

// The accumulation area for ringFrames frames, starting at a 16-byte
// boundary for the vector loops.
bool allocateAccumulation() {
    accumulationAllocation.reset(new (std::nothrow) uint8_t[static_cast<size_t>(ringFrames) * 8 + 256]());
    if (!accumulationAllocation) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(accumulationAllocation.get());
    accumulation = reinterpret_cast<float*>((address + 15) & ~static_cast<uintptr_t>(15));
    return true;
}

// Blocks enough to cover soundHeardHistoryMilliseconds at `rate`.
int32_t heardHistoryBlocks(int32_t block, int32_t rate) {
    const int64_t frames = static_cast<int64_t>(rate) * soundHeardHistoryMilliseconds / 1000;
    return static_cast<int32_t>((frames + block - 1) / block);
}

// The ring the device plays and the records of its blocks.
bool allocateRing() {
    // Zero-filled: the device plays the whole ring from the start.
    ringAllocation.reset(new (std::nothrow) int16_t[static_cast<size_t>(ringFrames) * 2]());
    outputRing = ringAllocation.get();
    fillStamps.reset(new (std::nothrow) std::atomic<uint64_t>[static_cast<size_t>(blockCount)]());
    recordCount = blockCount + heardHistoryBlocks(blockLength, deviceRate);
    blockRecords.reset(new (std::nothrow) BlockRecord[static_cast<size_t>(recordCount)]);
    return outputRing && fillStamps && blockRecords;
}

// Songs already playing get tick lengths for the new rate; then the mixing
// thread starts.
void startMixing() {
    for (Replay* module = playingModules.next; module != &playingModules; module = module->next) {
        replaySetOutputRate(module, mixingRate);
    }
    stopRequested = 0;
    // Cleared before the start, so that a close that comes before the thread
    // runs still waits for it.
    threadFinished = 0;
    threadStarted = mixThreadStart(mixingThread);
    if (!threadStarted) threadFinished = 1;
}

// Whether the device's block `block` (counted from the open) holds what the
// mixing thread made for the lap in which the device plays it: filled after
// the device last left it, that is while the device played block
// (block - count + 1) or later. The first lap plays the silence the ring
// starts with.
bool blockIsFresh(uint64_t block) {
    const uint64_t count = static_cast<uint64_t>(blockCount);
    if (block < count) return true;
    const uint64_t stamp = fillStamps[static_cast<size_t>(block % count)].load(std::memory_order_acquire);
    return stamp >= block - count + 2;
}

// Whether the device, now at `framesPlayed`, has gone past the block that
// ring block `index` was last filled for (or, never filled, the silence of
// the first lap): it took a whole lap or more at once.
bool deviceLapped(int32_t index, uint64_t framesPlayed) {
    const uint64_t count = static_cast<uint64_t>(blockCount);
    const uint64_t slot = static_cast<uint64_t>(index);
    const uint64_t stamp = fillStamps[static_cast<size_t>(index)].load(std::memory_order_relaxed);
    // The device's block while the ring block was filled, and the block it
    // was filled for: the next the device reaches with that ring block, or
    // the one it was in when it was filled late.
    uint64_t heldBlock = slot;
    if (stamp != 0) {
        const uint64_t filledDuring = stamp - 1;
        heldBlock = filledDuring + (slot + count - filledDuring % count) % count;
    }
    return framesPlayed / static_cast<uint64_t>(blockLength) > heldBlock;
}

}  // namespace

void soundSetBufferLength(int32_t milliseconds) {
    if (milliseconds < 20) milliseconds = 20;
    bufferMilliseconds = milliseconds / 20 * 20;
}

bool soundOpen(int32_t rate) {
    if (!streamCallbacksRegistered()) return false;
    soundClose();
    if (rate < soundLowestRate || rate > soundHighestRate) return false;

    const int32_t block = (rate * 20 / 1000 + 3) & ~3;
    const int32_t blocks = 2 * (bufferMilliseconds / 20);
    const int64_t frames = static_cast<int64_t>(blocks) * block;
    // The accumulation area (8 bytes a frame) must stay addressable by int32.
    if (frames * 8 + 256 > INT32_MAX) return false;

    mixerSetRate(rate);
    if (!waveOutputOpen(rate)) return false;
    deviceOpen = true;

    secondsPerFrame = static_cast<float>(1.0 / rate);
    deviceRate = rate;
    blockLength = block;
    blockCount = blocks;
    ringFrames = static_cast<int32_t>(frames);

    if (!allocateAccumulation()) return false;
    voicesCreate();
    if (!allocateRing()) return false;
    lastBytesPlayed = 0;
    bytesPlayedTotal = 0;
    fillIndex = 0;
    waveOutputPlayLoop(outputRing, static_cast<uint32_t>(ringFrames) * 4);
    startMixing();
    return true;
}

void soundClose() {
    stopRequested = 1;
    if (threadStarted) {
        while (threadFinished.load() == 0) platformSleep(1);
        mixThreadRelease();
        threadStarted = false;
    }
    std::lock_guard<std::mutex> guard(mixLock);
    releaseBuffers();
}

bool mixingPass(uint32_t bytesPlayed) { return mixingPassInto(bytesPlayed, nullptr); }

bool mixingPassInto(uint32_t bytesPlayed, int16_t* destination) {
    std::lock_guard<std::mutex> guard(mixLock);
    if (!outputRing || !accumulation || !fillStamps || !blockRecords || blockLength < 1 || blockCount < 1) {
        return false;
    }

    bytesPlayedTotal += static_cast<uint32_t>(bytesPlayed - lastBytesPlayed);
    lastBytesPlayed = bytesPlayed;
    const uint64_t framesPlayed = bytesPlayedTotal >> 2;
    const int32_t playing =
        static_cast<int32_t>((framesPlayed % static_cast<uint64_t>(ringFrames)) / static_cast<uint64_t>(blockLength));

    // The blocks from fillIndex up to the one being played, round the ring,
    // are those the device has left since they were filled: each is due, the
    // oldest first. A device that takes its sound in pieces of more than a
    // block may leap over several at once, over the ring's end too; waiting
    // for it to come round to the ring's first blocks again would let it play
    // a whole lap of stale sound. Where fillIndex is the block being played,
    // nothing is due, unless the device came round to it a whole lap or more
    // since it was filled: then it, and every block after it, is.
    if (fillIndex == playing && !deviceLapped(fillIndex, framesPlayed)) return false;

    // The block is heard when the device next reaches it: later in this lap
    // of the ring, or in the next.
    const uint64_t ring = static_cast<uint64_t>(ringFrames);
    uint64_t heardFrom = framesPlayed - framesPlayed % ring + static_cast<uint64_t>(fillIndex) * blockLength;
    if (fillIndex < playing) heardFrom += ring;

    int16_t* output = destination ? destination : outputRing + 2 * static_cast<size_t>(fillIndex) * blockLength;
    fillBlock(fillIndex, framesPlayed, heardFrom, output);
    fillIndex = fillIndex + 1 < blockCount ? fillIndex + 1 : 0;
    return true;
}

void mixingThread() {
    threadFinished = 0;
    while (!stopRequested.load()) {
        // Every block that is due, then a rest.
        while (!stopRequested.load() && mixingPass(waveOutputBytesPlayed())) {
        }
        platformSleep(mixingThreadRestMilliseconds);
    }
    threadFinished = 1;
}

uint32_t soundHeardReachBytes() {
    if (recordCount <= blockCount) return 0;
    // The oldest record starts a lap and a block before the device's count at
    // the least (the thread fills the ring a lap ahead of it, less the block
    // it is in); one block more is kept as a margin.
    return static_cast<uint32_t>(recordCount - blockCount - 1) * static_cast<uint32_t>(blockLength) * 4;
}

uint32_t soundFreshBytesAhead(uint64_t bytesTaken) {
    if (!outputRing || !fillStamps || blockLength < 1 || blockCount < 1) return 0;
    const uint64_t length = static_cast<uint64_t>(blockLength);
    const uint64_t count = static_cast<uint64_t>(blockCount);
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
    if (!fillStamps || blockLength < 1 || blockCount < 1 || framesAfter <= framesBefore) return 0;
    const uint64_t length = static_cast<uint64_t>(blockLength);
    const uint64_t count = static_cast<uint64_t>(blockCount);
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

// One consistent copy of a record, or false while it is being rewritten.
struct RecordCopy {
    uint32_t heardFromByte = 0;
    const Replay* module = nullptr;
    float seconds = 0.0f;
    int32_t stepCount = 0;
    int32_t frames[maxPositionSteps] = {};
    int32_t orders[maxPositionSteps] = {};
    int32_t rows[maxPositionSteps] = {};
};

bool readRecord(const BlockRecord& record, RecordCopy& copy) {
    const uint32_t before = record.sequence.load(std::memory_order_acquire);
    if (before == 0 || (before & 1) != 0) return false;
    copy.heardFromByte = record.heardFromByte.load(std::memory_order_acquire);
    copy.module = record.module.load(std::memory_order_acquire);
    copy.seconds = record.seconds.load(std::memory_order_acquire);
    copy.stepCount = record.stepCount.load(std::memory_order_acquire);
    if (copy.stepCount < 0 || copy.stepCount > maxPositionSteps) return false;
    for (int32_t i = 0; i < copy.stepCount; ++i) {
        copy.frames[i] = record.steps[i].frame.load(std::memory_order_acquire);
        copy.orders[i] = record.steps[i].order.load(std::memory_order_acquire);
        copy.rows[i] = record.steps[i].row.load(std::memory_order_acquire);
    }
    // The acquire loads above keep this one after them.
    return record.sequence.load(std::memory_order_relaxed) == before;
}

// Distances on the 32-bit byte counter beyond this lie ahead, not behind.
constexpr uint32_t halfByteCounter = 0x80000000u;

// The record the last question was answered from. Between two questions the
// play position moves on by less than a block (the band asks on every row),
// so the search starts there.
std::atomic<int32_t> lastHeardRecord{0};

}  // namespace

bool soundHeardPosition(const Replay* module, HeardPosition& position, int64_t aheadNanoseconds) {
    if (!deviceOpen || !blockRecords || blockLength < 1) return false;
    // Whole frames, truncated; the byte counter wraps, so a moment before the
    // one heard now is a step back on it as well.
    const auto aheadFrames = static_cast<int64_t>(static_cast<double>(aheadNanoseconds) * deviceRate / nanosecondsPerSecond);
    const uint32_t heardByte = waveOutputBytesHeard() + static_cast<uint32_t>(aheadFrames * 4);

    // The block under the play position is the filled one that starts at or
    // before it and nearest to it. When the device replays a block that was
    // not refilled in time, that is the last fresh block, heard to its end.
    const uint32_t blockBytes = static_cast<uint32_t>(blockLength) * 4;
    RecordCopy best;
    uint32_t bestDistance = halfByteCounter;
    const int32_t first = lastHeardRecord.load(std::memory_order_relaxed) % recordCount;
    int32_t bestIndex = first;
    for (int32_t offset = 0; offset < recordCount; ++offset) {
        const int32_t index = (first + offset) % recordCount;
        // A record being rewritten is for a block two laps on from the one it
        // held, far from the play position: it is passed over.
        RecordCopy copy;
        if (!readRecord(blockRecords[index], copy)) continue;
        const uint32_t distance = heardByte - copy.heardFromByte;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = copy;
            bestIndex = index;
        }
        // Blocks start whole blocks apart: the one the play position lies in
        // is nearer than any other, and the search ends with it.
        if (distance < blockBytes) break;
    }
    lastHeardRecord.store(bestIndex, std::memory_order_relaxed);

    position = HeardPosition{};
    if (bestDistance == halfByteCounter || best.module != module || best.stepCount < 1) return true;
    const int32_t frame = static_cast<int32_t>((bestDistance < blockBytes ? bestDistance : blockBytes) / 4);
    int32_t step = 0;
    while (step + 1 < best.stepCount && best.frames[step + 1] <= frame) ++step;
    position.order = best.orders[step];
    position.row = best.rows[step];
    position.seconds = best.seconds + static_cast<float>(frame) * secondsPerFrame;
    return true;
}
