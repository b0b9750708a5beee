#pragma once
#include <array>
#include <cstdint>

// The waveforms a tick reads by phase (vibrato, auto-vibrato) are worked out
// once for each of the 256 phases with the expression that defines them, so
// that a tick looks a value up instead of calling sin.
constexpr int32_t wavePhases = 256;

template <typename Wave>
std::array<int32_t, wavePhases> tabulatePhases(Wave wave) {
    std::array<int32_t, wavePhases> values{};
    for (int32_t phase = 0; phase < wavePhases; ++phase) values[static_cast<size_t>(phase)] = wave(phase);
    return values;
}
