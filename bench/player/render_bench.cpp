// Renders songs through xmrender's path (loader, sequencer, the sound
// device's block filler and the mixer) and reports how many times faster than
// real time that runs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "audio/embedded_song.h"
#include "player/loader.h"
#include "render.h"

namespace {

void renderBytes(benchmark::State& state, const std::vector<uint8_t>& bytes, double secondsLimit) {
    if (bytes.empty()) {
        state.SkipWithError("song not found");
        return;
    }
    int64_t frames = 0;
    // The blocks go where xmrender's would go to the file: consumed as made.
    uint32_t sum = 0;
    const BlockSink sink = [&sum](const int16_t* samples, int32_t count) {
        sum += static_cast<uint16_t>(samples[0]) + static_cast<uint16_t>(samples[2 * count - 1]);
        return true;
    };
    for (auto _ : state) {
        const Result<Module*> loaded = moduleLoadBytes(bytes.data(), bytes.size(), nullptr, anySongLimits);
        if (!loaded) {
            state.SkipWithError(loaded.message.c_str());
            return;
        }
        Module* module = loaded.value;
        PassOptions options;
        options.secondsLimit = secondsLimit;
        PassResult pass = renderOnePass(module, options, sink);
        moduleFree(module);
        frames += pass.frames;
        benchmark::DoNotOptimize(sum);
    }
    // Seconds of audio per second of rendering.
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(frames) / defaultRenderRate, benchmark::Counter::kIsRate);
    state.counters["song_seconds"] = static_cast<double>(frames) / defaultRenderRate / static_cast<double>(state.iterations());
}

void BM_RenderEmbeddedSong(benchmark::State& state) {
    std::vector<uint8_t> bytes(embeddedSong, embeddedSong + embeddedSongSize);
    renderBytes(state, bytes, 1800);
}
BENCHMARK(BM_RenderEmbeddedSong)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderTestSong(benchmark::State& state, const char* file) {
    std::vector<uint8_t> bytes;
    readWholeFile((std::string(LUMEN_TESTDATA_DIR) + "/xm/" + file).c_str(), bytes);
    renderBytes(state, bytes, 1800);
}
// Every outside test song of 8 channels or more that loads.
BENCHMARK_CAPTURE(BM_RenderTestSong, theday_8ch, "milky_theday.xm")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RenderTestSong, pekka_8ch, "deb-pekka_song02.xm")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RenderTestSong, lucifer_8ch, "libxmp_MRHPx-HBTN_LUCiFER.xm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RenderTestSong, milky_10ch, "milky_milky.xm")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RenderTestSong, bomberclone_10ch, "deb-bomberclone_cerror_numero_2.xm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RenderTestSong, endscroll_14ch, "deb-heroes_endscroll.xm")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
