// The whole show, every frame drawn and presented as lumen-capture plays it
// (60 frames a second, virtual display, 32-bit converter), against the memory
// floor measured in the same run: one memset and one memcpy of a 640x480x4
// frame per frame. Counters:
//   floor_ratio       drawing time of the show / time of the floor
//   ms_per_frame      mean drawing time of a frame
//   worst_frame_ms    the slowest frame, each frame's time the best of the
//                     plays (the show draws the same frames every time), so
//                     that one interruption does not count as a slow frame
//   floor_ms          the floor's time per frame
//   with_sound_ratio  the same as floor_ratio with the sound mixing included
// Times are the thread's own processor time, so that other programs on a
// busy machine do not show up as slow frames. Reading that clock is a system
// call of about a microsecond and a half here, a share of a frame worth
// counting: each timed stretch holds about one reading's worth of it, so the
// cost of one reading, measured in the same run, is taken off each stretch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "capture_run.h"
#include "core/frame_buffer.h"

namespace {

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The mean cost of one reading of the clock.
double clockReadingMilliseconds() {
    constexpr int readings = 2000;
    const double start = threadMilliseconds();
    double last = start;
    for (int i = 0; i < readings; ++i) last = threadMilliseconds();
    return (last - start) / readings;
}

CaptureTimes playWholeShow() {
    Result<CaptureTimes> timed = captureTimeShow(LUMEN_SOURCE_DIR "/assets/spikigbox.3ds", threadMilliseconds,
                                                 clockReadingMilliseconds());
    if (!timed) std::fprintf(stderr, "%s\n", timed.message.c_str());
    return std::move(timed.value);
}

double floorMilliseconds(int64_t frames) {
    std::vector<uint32_t> frame(framePixelCount);
    std::vector<uint32_t> surface(framePixelCount);
    const double start = threadMilliseconds();
    for (int64_t i = 0; i < frames; ++i) {
        std::memset(frame.data(), static_cast<int>(i & 0xFF), frame.size() * 4);
        benchmark::ClobberMemory();
        std::memcpy(surface.data(), frame.data(), surface.size() * 4);
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
    return threadMilliseconds() - start;
}

void wholeShow(benchmark::State& state) {
    CaptureTimes total;
    double floor = 0;
    int64_t frameCount = 0;
    for (auto _ : state) {
        const CaptureTimes times = playWholeShow();
        const auto frames = static_cast<int64_t>(times.frames.size());
        floor += floorMilliseconds(frames);
        frameCount += frames;
        total.drawing += times.drawing;
        total.sound += times.sound;
        if (total.frames.empty()) total.frames = times.frames;
        for (size_t i = 0; i < total.frames.size() && i < times.frames.size(); ++i)
            total.frames[i] = std::min(total.frames[i], times.frames[i]);
    }
    if (frameCount == 0 || floor <= 0) {
        state.SkipWithError("the show did not play");
        return;
    }
    const auto frames = static_cast<double>(frameCount);
    state.counters["frames"] = frames / static_cast<double>(state.iterations());
    state.counters["floor_ratio"] = total.drawing / floor;
    state.counters["with_sound_ratio"] = (total.drawing + total.sound) / floor;
    state.counters["ms_per_frame"] = total.drawing / frames;
    state.counters["worst_frame_ms"] = *std::max_element(total.frames.begin(), total.frames.end());
    state.counters["floor_ms"] = floor / frames;
}

}  // namespace

BENCHMARK(wholeShow)->Unit(benchmark::kSecond)->Iterations(3);
