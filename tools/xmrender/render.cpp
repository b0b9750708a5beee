#include "render.h"

#include <cstdio>
#include <memory>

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

PassResult timeOnePass(const Module* module, const PassOptions& options) {
    PassResult result;
    if (!module) return result;
    const SongDuration duration = moduleDuration(module, options.rate, frameLimit(options), options.onRow);
    result.complete = duration.complete;
    result.frames = duration.frames;
    return result;
}

PassResult renderOnePass(const Module* module, const PassOptions& options, const BlockSink& sink,
                         const BlockPlace& place) {
    PassResult result;
    if (!module) return result;
    // The pass's length first: the render stops there.
    const PassResult pass = timeOnePass(module, options);
    ReplayPtr replay(replayCreate(module, options.rate));
    if (!replay) return result;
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
    modulePlay(replay.get());
    const int64_t end = pass.frames;
    const int32_t blockFrames = soundGeometry().blockFrames;
    const uint32_t blockBytes = static_cast<uint32_t>(blockFrames) * 4;
    uint32_t bytesPlayed = 0;
    int64_t written = 0;
    while (written < end) {
        bytesPlayed += blockBytes;
        drivenOutputSetBytesPlayed(bytesPlayed);
        int16_t* made = place ? place(blockFrames) : nullptr;
        MixedBlock block;
        if (!soundMixInto(bytesPlayed, made, block)) continue;
        // The pass may end inside the block just filled: only its part
        // before the end is the song's.
        const int64_t wanted = end - written < block.frames ? end - written : block.frames;
        if (wanted <= 0) break;
        if (!sink(block.sound, static_cast<int32_t>(wanted))) {
            result.stopped = true;
            break;
        }
        written += wanted;
        if (options.onProgress) options.onProgress(written);
    }
    moduleStop(replay.get());
    soundClose();
    result.complete = pass.complete && !result.stopped;
    result.frames = written;
    return result;
}

PassResult renderOnePass(const Module* module, const PassOptions& options, std::vector<int16_t>& frames) {
    frames.clear();
    return renderOnePass(module, options, [&frames](const int16_t* samples, int32_t count) {
        frames.insert(frames.end(), samples, samples + static_cast<size_t>(count) * 2);
        return true;
    });
}
