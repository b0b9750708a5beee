// The show's frames as the Windows build draws them, for the Wine suite
// (wine-e2e.sh), which compares them with the committed per-frame hashes:
// the whole show played offline at 60 frames a second, every frame's hash
// written as lumen-capture --frame-hashes writes them.
//   lumen-frame-hashes OUTPUT
// Reads spikigbox.3ds from the working directory.
#include <cstdio>

#include "audio/music_player.h"
#include "capture_run.h"
#include "frame_hash.h"
#include "show/show.h"

namespace {
constexpr int32_t framesPerSecond = 60;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumen-frame-hashes OUTPUT\n");
        return 2;
    }
    // Binary: the lines end in \n alone, as on Linux.
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "lumen-frame-hashes: cannot write %s\n", argv[1]);
        return 1;
    }
    CaptureRun run;
    if (const Status begun = captureBegin(run, framesPerSecond, "spikigbox.3ds"); !begun) {
        std::fprintf(stderr, "lumen-frame-hashes: %s\n", begun.message.c_str());
        return 1;
    }
    uint64_t sequence = frameSequenceStart;
    char line[frameHashLineSize];
    for (uint64_t index = run.frameIndex; captureStep(run, nullptr); index = run.frameIndex) {
        const uint64_t hash = hashFrame(frameBuffer.pixels, framePixelCount);
        sequence = addFrameHash(sequence, hash);
        formatFrameHashLine(line, index, hash, musicPlayer.getOrder(), musicPlayer.getRow());
        std::fputs(line, out);
    }
    captureEnd(run);
    formatSequenceHashLine(line, sequence);
    std::fputs(line, out);
    return std::fclose(out) == 0 ? 0 : 1;
}
