#include "render.h"

#include <cstdio>

#include "audio/driven_output.h"
#include "audio/memory_file.h"
#include "audio/mixer.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "player/loader.h"
#include "player/sequencer.h"

namespace {

// The ring's buffer while rendering: no device plays it, so its length only
// sets how far the song's blocks run ahead of the counter moved here.
constexpr int32_t renderBufferMilliseconds = 100;

// Follows the rows as the sequencer plays them and notices the first return
// to a row already played. A pattern loop that jumps back forgets the rows it
// will repeat, so they count once per pass.
struct PassTracker {
    const PassOptions* options = nullptr;
    int64_t frame = 0;      // output frame at which the next tick starts
    int64_t endFrame = -1;  // where the pass ended, once it has
    uint8_t visited[256][256] = {};
};

// A tick handler is given only its Module: the pass it belongs to is the one
// tracked on this thread, set for the length of the pass by a TrackedPass.
thread_local PassTracker* trackedPass = nullptr;

// One pass's tracker, on the stack of the call that plays the pass.
struct TrackedPass {
    PassTracker tracker;
    explicit TrackedPass(const PassOptions& options) {
        tracker.options = &options;
        trackedPass = &tracker;
    }
    ~TrackedPass() { trackedPass = nullptr; }
    TrackedPass(const TrackedPass&) = delete;
    TrackedPass& operator=(const TrackedPass&) = delete;
};

void trackedTick(Module* module) {
    PassTracker& t = *trackedPass;
    const bool rowTick = module->tick == 0;
    const int64_t frame = t.frame;
    moduleTick(module);
    t.frame += module->samplesPerTick;
    if (!rowTick || t.endFrame >= 0) return;
    const int32_t order = module->orderPosition.load(std::memory_order_relaxed) & 255;
    const int32_t row = module->row.load(std::memory_order_relaxed) & 255;
    if (t.visited[order][row]) {
        t.endFrame = frame;
        return;
    }
    t.visited[order][row] = 1;
    if (t.options->onRow) t.options->onRow({order, module->orderTable[order], row, frame});
    if (module->nextOrder == -1 && module->nextRow >= 0 && module->nextRow != row + 1) {
        const int32_t from = module->nextRow < row ? module->nextRow : row;
        const int32_t to = module->nextRow < row ? row : module->nextRow;
        for (int32_t r = from; r <= to && r < 256; ++r) t.visited[order][r] = 0;
    }
}

int64_t frameLimit(const PassOptions& options) { return static_cast<int64_t>(options.secondsLimit * options.rate); }

}  // namespace

bool readWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    bytes.clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

PassResult timeOnePass(Module* module, const PassOptions& options) {
    PassResult result;
    if (!module) return result;
    TrackedPass pass(options);
    const PassTracker* t = &pass.tracker;
    const int32_t savedRate = mixerRate();
    mixerSetRate(options.rate);
    modulePlay(module);
    const int64_t limit = frameLimit(options);
    while (t->endFrame < 0 && t->frame < limit) trackedTick(module);
    moduleStop(module);
    mixerSetRate(savedRate);
    result.complete = t->endFrame >= 0;
    result.frames = result.complete ? t->endFrame : limit;
    return result;
}

PassResult renderOnePass(Module* module, const PassOptions& options, const BlockSink& sink,
                         const BlockPlace& place) {
    PassResult result;
    if (!module) return result;
    // The device is the in-memory one and no thread runs: the blocks are
    // filled here, one per step of the play position, as the thread would.
    drivenOutputTakeOver();
    // The device opens only with the stream functions registered; the
    // program's own memory-file functions serve, as when the music starts,
    // though the song was loaded from its bytes.
    setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    if (!soundOpen(options.rate, renderBufferMilliseconds)) {
        result.noDevice = true;
        return result;
    }
    TrackedPass pass(options);
    const PassTracker* t = &pass.tracker;
    modulePlay(module);
    module->tickHandler = trackedTick;
    const int64_t limit = frameLimit(options);
    const int32_t blockFrames = soundGeometry().blockFrames;
    const uint32_t blockBytes = static_cast<uint32_t>(blockFrames) * 4;
    uint32_t bytesPlayed = 0;
    int64_t written = 0;
    while (t->endFrame < 0 && written < limit) {
        bytesPlayed += blockBytes;
        drivenOutputSetBytesPlayed(bytesPlayed);
        int16_t* made = place ? place(blockFrames) : nullptr;
        MixedBlock block;
        if (!soundMixInto(bytesPlayed, made, block)) continue;
        // The pass may end inside the block just filled: only its part
        // before the end is the song's.
        const int64_t end = t->endFrame >= 0 ? t->endFrame : limit;
        const int64_t wanted = end - written < block.frames ? end - written : block.frames;
        if (wanted <= 0) break;
        if (!sink(block.sound, static_cast<int32_t>(wanted))) {
            result.stopped = true;
            break;
        }
        written += wanted;
        if (options.onProgress) options.onProgress(written);
    }
    module->tickHandler = moduleTick;
    moduleStop(module);
    soundClose();
    result.complete = t->endFrame >= 0 && !result.stopped;
    result.frames = written;
    return result;
}

PassResult renderOnePass(Module* module, const PassOptions& options, std::vector<int16_t>& frames) {
    frames.clear();
    return renderOnePass(module, options, [&frames](const int16_t* samples, int32_t count) {
        frames.insert(frames.end(), samples, samples + static_cast<size_t>(count) * 2);
        return true;
    });
}
