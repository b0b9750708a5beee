// Finds where a recording of the program's sound lines up with an offline
// render of the same song: windows of the recording, taken at a fixed
// spacing, are looked for sample for sample in the render, and each window's
// offset (recording frame minus render frame) is printed. Sound that arrived
// without a gap and without a lost frame keeps one offset throughout.
// Usage: align_recording <render.wav> <recording.raw>  (16-bit stereo, 44100 Hz;
// the recording headerless). Exit code 0 when every window was found at one
// offset, 1 when the offset changed or a window was not found, 2 on bad input.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pcm_file.h"

namespace {

constexpr size_t windowFrames = 4096;
constexpr size_t spacingFrames = 44100 * 2;
// A window quieter than this says nothing about where it lies.
constexpr int loudEnough = 256;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: align_recording <render.wav> <recording.raw>\n");
        return 2;
    }
    const std::vector<int16_t> render = readPcmSamples(argv[1], wavHeaderBytes);
    const std::vector<int16_t> recording = readPcmSamples(argv[2], 0);
    const size_t renderFrames = render.size() / 2;
    const size_t recordingFrames = recording.size() / 2;
    if (renderFrames < windowFrames || recordingFrames < windowFrames) {
        std::fprintf(stderr, "too little sound: render %zu frames, recording %zu frames\n", renderFrames,
                     recordingFrames);
        return 2;
    }

    size_t windows = 0;
    size_t lost = 0;
    bool haveOffset = false;
    long long firstOffset = 0;
    long long lastOffset = 0;
    size_t changes = 0;
    for (size_t at = 0; at + windowFrames <= recordingFrames; at += spacingFrames) {
        if (!loudPcmFrames(recording, at, windowFrames, loudEnough)) continue;
        ++windows;
        long long found = 0;
        bool match = false;
        // The song repeats itself, so the same window may lie at several
        // places of the render: the one nearest to the offset seen last is
        // taken (the render's start for the first window).
        const long long expected = haveOffset ? static_cast<long long>(at) - lastOffset : 0;
        const auto tryFrom = [&](long long from) {
            if (from < 0 || static_cast<size_t>(from) + windowFrames > renderFrames) return false;
            const auto place = static_cast<size_t>(from);
            if (render[place * 2] != recording[at * 2] || !samePcmFrames(recording, at, render, place, windowFrames)) return false;
            found = static_cast<long long>(at) - from;
            return true;
        };
        for (long long distance = 0; !match && distance < static_cast<long long>(renderFrames); ++distance) {
            match = tryFrom(expected + distance) || (distance > 0 && tryFrom(expected - distance));
        }
        if (!match) {
            ++lost;
            std::printf("window at %.1f s: not found in the render\n", static_cast<double>(at) / 44100);
            continue;
        }
        if (!haveOffset) firstOffset = found;
        if (haveOffset && found != lastOffset) ++changes;
        std::printf("window at %.1f s: offset %lld frames%s\n", static_cast<double>(at) / 44100, found,
                    haveOffset && found != lastOffset ? " (changed)" : "");
        haveOffset = true;
        lastOffset = found;
    }
    std::printf("%zu windows, %zu not found, %zu offset changes, offset from %lld to %lld frames (%+lld)\n", windows,
                lost, changes, firstOffset, lastOffset, lastOffset - firstOffset);
    if (windows == 0) return 1;
    return lost == 0 && changes == 0 ? 0 : 1;
}
