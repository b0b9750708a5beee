#include "player/period_tempo.h"

#include <cmath>

#include "audio/voices.h"
#include "player/float_constant.h"

namespace {
int64_t amigaBase(int32_t k) { return static_cast<int64_t>(13.375 * std::pow(2.0, k / 12.0)); }

bool linearTable(const Module* module) { return module->flags & ModuleFlag::linearFrequencies; }
}  // namespace

int32_t amigaPeriod(int32_t n, int32_t f) {
    const int64_t p0 = amigaBase(132 - n);
    if (f < 0 && n != 0) return static_cast<int32_t>(p0 + (-f) * (p0 - amigaBase(133 - n)) / -128);
    return static_cast<int32_t>(p0 + f * (p0 - amigaBase(131 - n)) / -128);
}

int32_t notePeriod(const Module* module, int32_t note, int32_t finetune) {
    if (linearTable(module)) return 7680 - 64 * note - finetune / 2;
    return amigaPeriod(note, finetune);
}

int32_t semitoneOffset(const Module* module, int32_t note, int32_t semitones, int32_t finetune) {
    if (linearTable(module)) return 64 * semitones;
    return amigaPeriod(note + semitones, finetune) - amigaPeriod(note, finetune);
}

void moduleSetBpm(Module* module, int32_t bpm) {
    module->bpm = bpm;
    // A tempo of 0 or less has no tick length; it ticks as the slowest tempo.
    const double beats = bpm < 1 ? 1.0 : bpm;
    const double frames =
        (floatConstant(1000.0f) / (beats * floatConstant(0.4f))) * mixerRate() * floatConstant(0.001f);
    int32_t samples = frames < 2147483647.0 ? static_cast<int32_t>(frames) : 2147483647;
    // The mixing thread needs at least one frame per tick to finish a block.
    module->samplesPerTick = samples < 1 ? 1 : samples;
}
