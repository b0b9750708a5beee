#pragma once
// The mixer's innermost loops: the frames of one run of one voice, added to
// the accumulation at `out` (two floats per frame, left then right).
//
// Each frame reads the sample at the 32.32 `position`, interpolated between
// its two neighbours, then moves by `delta`: the 32.32 step, or the step
// negated (modulo 2^64) for a voice going backward. The position after the
// last frame is returned.
//
// Then the conversion of the accumulation to 16-bit output.
//
// The portable loops, the SSE2 ones and the AVX2 ones do the same float
// operations in the same order at the same precision, one frame's value at a
// time, so that every build and processor gives the same bits.
#include <cstdint>

// At fixed gains.
uint64_t mixSteadyPortable(float* out, const int16_t* data, uint64_t position, uint64_t delta, int32_t frames,
                           float left, float right);

// While the gains move by the ramp's steps after each frame; the first frame
// sounds at the start gains, and the gains reached are handed back.
uint64_t mixRampPortable(float* out, const int16_t* data, uint64_t position, uint64_t delta, int32_t frames,
                         float& left, float& right, float stepLeft, float stepRight);

// Rounds (ties to even), clips and stores `count` values as int16. Not a
// value is NaN: it becomes 0.
void convertValuesPortable(int16_t* destination, const float* source, int32_t count);

#if defined(__SSE2__)
#define LUMEN_MIX_FRAMES_SSE2 1
// Four frames at a time (every x86-64 processor has SSE2).
uint64_t mixSteadySse2(float* out, const int16_t* data, uint64_t position, uint64_t delta, int32_t frames,
                       float left, float right);
uint64_t mixRampSse2(float* out, const int16_t* data, uint64_t position, uint64_t delta, int32_t frames,
                     float& left, float& right, float stepLeft, float stepRight);
// Eight values at a time.
void convertValuesSse2(int16_t* destination, const float* source, int32_t count);
#endif

// AVX2 on x86 only: WebAssembly SIMD also translates the SSE2 intrinsics, but
// has no wider vectors and no processor to ask.
#if defined(LUMEN_MIX_FRAMES_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LUMEN_MIX_FRAMES_AVX2 1
// Whether this processor (and its operating system) runs AVX2 code.
bool processorHasAvx2();
// Eight frames at a time, with the same arithmetic as the loops above; only
// where processorHasAvx2() (the build itself asks for no more than SSE2).
uint64_t mixSteadyAvx2(float* out, const int16_t* data, uint64_t position, uint64_t delta, int32_t frames,
                       float left, float right);
// Sixteen values at a time, with the same results as the conversions above.
void convertValuesAvx2(int16_t* destination, const float* source, int32_t count);
#endif

// The fastest of the loops above that this build and processor have.
inline uint64_t mixSteady(float* out, const int16_t* data, uint64_t position, uint64_t delta, int32_t frames,
                          float left, float right) {
#ifdef LUMEN_MIX_FRAMES_AVX2
    if (processorHasAvx2()) return mixSteadyAvx2(out, data, position, delta, frames, left, right);
#endif
#ifdef LUMEN_MIX_FRAMES_SSE2
    return mixSteadySse2(out, data, position, delta, frames, left, right);
#else
    return mixSteadyPortable(out, data, position, delta, frames, left, right);
#endif
}

inline uint64_t mixRamp(float* out, const int16_t* data, uint64_t position, uint64_t delta, int32_t frames,
                        float& left, float& right, float stepLeft, float stepRight) {
#ifdef LUMEN_MIX_FRAMES_SSE2
    return mixRampSse2(out, data, position, delta, frames, left, right, stepLeft, stepRight);
#else
    return mixRampPortable(out, data, position, delta, frames, left, right, stepLeft, stepRight);
#endif
}

inline void convertValues(int16_t* destination, const float* source, int32_t count) {
#ifdef LUMEN_MIX_FRAMES_AVX2
    if (processorHasAvx2()) {
        convertValuesAvx2(destination, source, count);
        return;
    }
#endif
#ifdef LUMEN_MIX_FRAMES_SSE2
    convertValuesSse2(destination, source, count);
#else
    convertValuesPortable(destination, source, count);
#endif
}
