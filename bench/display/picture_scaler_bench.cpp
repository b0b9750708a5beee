// The show's picture enlarged for an edge that copies pixels without scaling
// them (the Win32 edge), once per frame: at the whole factors of 1920x1080
// and 3840x2160, and smoothly to the largest 4:3 areas of 1366x768 and
// 1920x1200. Items are the pixels written.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/frame_buffer.h"
#include "display/picture_scaler.h"

namespace {

std::vector<uint32_t> makeFrame() {
    std::vector<uint32_t> frame(framePixelCount);
    for (int32_t i = 0; i < framePixelCount; ++i) frame[i] = (static_cast<uint32_t>(i) * 2654435761u) & 0x00FFFFFF;
    return frame;
}

void scaleWhole(benchmark::State& state) {
    const auto factor = static_cast<int32_t>(state.range(0));
    const std::vector<uint32_t> frame = makeFrame();
    std::vector<uint32_t> out(static_cast<size_t>(framePixelCount) * factor * factor);
    for (auto _ : state) {
        scalePictureWhole(frame.data(), frameWidth, frameHeight, factor, out.data(), frameWidth * factor);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

void scaleSmooth(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const std::vector<uint32_t> frame = makeFrame();
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    SmoothScale scale;
    if (!smoothScalePrepare(scale, frameWidth, frameHeight, width, height)) {
        state.SkipWithError("no memory for the scale");
        return;
    }
    for (auto _ : state) {
        scalePictureSmooth(scale, frame.data(), out.data(), width);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

BENCHMARK(scaleWhole)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(scaleSmooth)->Args({1024, 768})->Args({1600, 1200})->Unit(benchmark::kMillisecond);

}  // namespace
