#include "audio/mix_frames.h"

#include <cstring>

#ifdef LUMEN_MIX_FRAMES_SSE2
#include <emmintrin.h>
#endif

namespace {

constexpr float weightUnit = 1.0f / 2147483648.0f;  // 2^-31

// Adding and taking away 1.5 x 2^23 leaves a float in -32768..32767 rounded
// to the nearest integer, ties to even (the default rounding mode), without
// a call into the maths library.
constexpr float roundingShift = 12582912.0f;
constexpr float highestValue = 32767.0f;
constexpr float lowestValue = -32768.0f;

// The sample between frames i and i + 1, weighted by the position's fraction
// (its upper 31 bits, so that it converts to float as a signed integer).
inline float interpolate(const int16_t* data, uint64_t position) {
    const uint32_t i = static_cast<uint32_t>(position >> 32);
    const float w = static_cast<float>(static_cast<uint32_t>(position) >> 1) * weightUnit;
    const float a = data[i];
    const float b = data[i + 1];
    return a + (b - a) * w;
}

}  // namespace

uint64_t mixRampPortable(float* out, const int16_t* data, uint64_t position, uint64_t delta, int32_t frames,
                         float& left, float& right, float stepLeft, float stepRight) {
    float l = left;
    float r = right;
    for (int32_t n = 0; n < frames; ++n) {
        const float s = interpolate(data, position);
        position += delta;
        out[0] += s * l;
        out[1] += s * r;
        out += 2;
        l += stepLeft;
        r += stepRight;
    }
    left = l;
    right = r;
    return position;
}

uint64_t mixSteadyPortable(float* out, const int16_t* data, uint64_t position, uint64_t delta, int32_t frames,
                           float left, float right) {
    // A ramp that does not move: a gain (never -0) plus +0 is the gain.
    return mixRampPortable(out, data, position, delta, frames, left, right, 0.0f, 0.0f);
}

void convertValuesPortable(int16_t* destination, const float* source, int32_t count) {
    // Written without branches, as selections the compiler can turn into
    // vector minimum, maximum and mask steps over several values at once.
    for (int32_t i = 0; i < count; ++i) {
        float v = source[i];
        v = v == v ? v : 0.0f;  // not a number: silence
        // Clipping before rounding gives the same result as after it, and
        // keeps the conversion to an integer in range.
        v = v < highestValue ? v : highestValue;
        v = v > lowestValue ? v : lowestValue;
        const float rounded = (v + roundingShift) - roundingShift;
        destination[i] = static_cast<int16_t>(static_cast<int32_t>(rounded));
    }
}

#ifdef LUMEN_MIX_FRAMES_SSE2

namespace {

constexpr int32_t valuesPerConversion = 8;

// Four values rounded as the portable loop rounds them. NaN lanes are zeroed
// first: the minimum and maximum below would turn them into a bound.
inline __m128i roundFour(__m128 v) {
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    v = _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(highestValue)), _mm_set1_ps(lowestValue));
    const __m128 shift = _mm_set1_ps(roundingShift);
    // An integer already: truncation converts it exactly.
    return _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(v, shift), shift));
}

constexpr int32_t framesPerGroup = 4;

// The fractions of four frames' positions in lanes 0 to 3, and what adds
// four steps to them. The low 32 bits of position + k x delta are those of
// the position plus k times those of delta, modulo 2^32.
struct FourFractions {
    __m128i lanes;
    __m128i fourSteps;

    FourFractions(uint64_t position, uint64_t delta) {
        const auto low = static_cast<uint32_t>(position);
        const auto step = static_cast<uint32_t>(delta);
        lanes = _mm_setr_epi32(static_cast<int32_t>(low), static_cast<int32_t>(low + step),
                               static_cast<int32_t>(low + 2 * step), static_cast<int32_t>(low + 3 * step));
        fourSteps = _mm_set1_epi32(static_cast<int32_t>(4 * step));
    }
};

// Four frames' interpolated samples, as interpolate() gives them, in lanes 0
// to 3; the position and the fractions move on by four steps.
inline __m128 interpolateFour(const int16_t* data, uint64_t& position, uint64_t delta, FourFractions& fractions) {
    // Per frame a 32-bit word: frame i in its low half, frame i + 1 in its
    // high half. Built lane by lane: one wide load of four narrow stores
    // would stall.
    int32_t neighbours[framesPerGroup];
    for (int32_t k = 0; k < framesPerGroup; ++k) {
        std::memcpy(&neighbours[k], data + static_cast<uint32_t>(position >> 32), sizeof(int32_t));
        position += delta;
    }
    const __m128i pairs = _mm_setr_epi32(neighbours[0], neighbours[1], neighbours[2], neighbours[3]);
    const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
    const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16));
    const __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fractions.lanes, 1)), _mm_set1_ps(weightUnit));
    fractions.lanes = _mm_add_epi32(fractions.lanes, fractions.fourSteps);
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), w));
}

// Adds two frames' samples (lanes 0 and 1 of `twice`, each twice over) at
// the gains left, right, left, right.
inline void addTwoFrames(float* out, __m128 twice, __m128 gains) {
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(twice, gains)));
}

}  // namespace

uint64_t mixSteadySse2(float* out, const int16_t* data, uint64_t position, uint64_t delta, int32_t frames,
                       float left, float right) {
    const __m128 gains = _mm_setr_ps(left, right, left, right);
    FourFractions fractions(position, delta);
    int32_t groups = frames / framesPerGroup;
    while (groups-- > 0) {
        const __m128 s = interpolateFour(data, position, delta, fractions);
        addTwoFrames(out, _mm_unpacklo_ps(s, s), gains);
        addTwoFrames(out + 4, _mm_unpackhi_ps(s, s), gains);
        out += 2 * framesPerGroup;
    }
    return mixSteadyPortable(out, data, position, delta, frames % framesPerGroup, left, right);
}

uint64_t mixRampSse2(float* out, const int16_t* data, uint64_t position, uint64_t delta, int32_t frames,
                     float& left, float& right, float stepLeft, float stepRight) {
    // The gains in lanes 0 and 1, moved one frame at a time as the portable
    // loop moves them: each frame's gains are the previous ones plus the
    // step, never the start plus a multiple of it.
    __m128 gains = _mm_setr_ps(left, right, 0.0f, 0.0f);
    const __m128 step = _mm_setr_ps(stepLeft, stepRight, 0.0f, 0.0f);
    FourFractions fractions(position, delta);
    int32_t groups = frames / framesPerGroup;
    while (groups-- > 0) {
        const __m128 s = interpolateFour(data, position, delta, fractions);
        const __m128 g0 = gains;
        const __m128 g1 = _mm_add_ps(g0, step);
        const __m128 g2 = _mm_add_ps(g1, step);
        const __m128 g3 = _mm_add_ps(g2, step);
        gains = _mm_add_ps(g3, step);
        addTwoFrames(out, _mm_unpacklo_ps(s, s), _mm_movelh_ps(g0, g1));
        addTwoFrames(out + 4, _mm_unpackhi_ps(s, s), _mm_movelh_ps(g2, g3));
        out += 2 * framesPerGroup;
    }
    left = _mm_cvtss_f32(gains);
    right = _mm_cvtss_f32(_mm_shuffle_ps(gains, gains, _MM_SHUFFLE(1, 1, 1, 1)));
    return mixRampPortable(out, data, position, delta, frames % framesPerGroup, left, right, stepLeft, stepRight);
}

void convertValuesSse2(int16_t* destination, const float* source, int32_t count) {
    const int32_t whole = count - count % valuesPerConversion;
    for (int32_t i = 0; i < whole; i += valuesPerConversion) {
        const __m128i low = roundFour(_mm_loadu_ps(source + i));
        const __m128i high = roundFour(_mm_loadu_ps(source + i + 4));
        // In range already, so the saturating pack only narrows.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packs_epi32(low, high));
    }
    convertValuesPortable(destination + whole, source + whole, count - whole);
}

#endif

#ifdef LUMEN_MIX_FRAMES_AVX2

#include <immintrin.h>

bool processorHasAvx2() {
    static const bool has = [] {
        // Called first, as the answer may be wanted before the constructors
        // that would otherwise set up the processor's description have run.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

namespace {

constexpr int32_t framesPerWideGroup = 8;

// The lane in which each of a wide group's eight frames is worked on: the
// order in which unpacking the samples in pairs within each 128-bit half
// yields frames 0 to 3, then 4 to 7, each twice over, left and right.
constexpr int32_t laneOfFrame[framesPerWideGroup] = {0, 1, 4, 5, 2, 3, 6, 7};

// The fractions of a wide group's eight positions in lane order, and what
// adds eight steps to them (modulo 2^32, as in FourFractions).
struct EightFractions {
    __m256i lanes;
    __m256i eightSteps;
};

__attribute__((target("avx2"))) inline EightFractions eightFractions(uint64_t position, uint64_t delta) {
    const auto low = static_cast<uint32_t>(position);
    const auto step = static_cast<uint32_t>(delta);
    int32_t lanes[framesPerWideGroup];
    for (int32_t frame = 0; frame < framesPerWideGroup; ++frame) {
        lanes[laneOfFrame[frame]] = static_cast<int32_t>(low + static_cast<uint32_t>(frame) * step);
    }
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes)),
            _mm256_set1_epi32(static_cast<int32_t>(framesPerWideGroup * step))};
}

// The eight frames' samples, as interpolate() gives them, in lane order,
// from their neighbours: per frame a 32-bit word, frame i in its low half,
// frame i + 1 in its high half. The fractions move on by eight steps.
__attribute__((target("avx2"))) inline __m256 interpolatePairs(const int32_t* neighbours, EightFractions& fractions) {
    const __m256i pairs = _mm256_setr_epi32(neighbours[0], neighbours[1], neighbours[2], neighbours[3],
                                            neighbours[4], neighbours[5], neighbours[6], neighbours[7]);
    const __m256 a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_srai_epi32(pairs, 16));
    const __m256 w =
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fractions.lanes, 1)), _mm256_set1_ps(weightUnit));
    fractions.lanes = _mm256_add_epi32(fractions.lanes, fractions.eightSteps);
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), w));
}

// The same for eight frames from the position on, which moves on by eight
// steps. The neighbours are read one by one: the gather instruction, tried,
// took twice as long as eight plain loads.
__attribute__((target("avx2"))) inline __m256 interpolateEight(const int16_t* data, uint64_t& position,
                                                                uint64_t delta, EightFractions& fractions) {
    int32_t neighbours[framesPerWideGroup];
    for (int32_t frame = 0; frame < framesPerWideGroup; ++frame) {
        std::memcpy(&neighbours[laneOfFrame[frame]], data + static_cast<uint32_t>(position >> 32), sizeof(int32_t));
        position += delta;
    }
    return interpolatePairs(neighbours, fractions);
}

// Adds four frames' samples (each twice over) at the gains left, right, ...
__attribute__((target("avx2"))) inline void addFourFrames(float* out, __m256 twice, __m256 gains) {
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), _mm256_mul_ps(twice, gains)));
}

// The same for the accumulation values whose lanes are set in `mask`; the
// others are neither read nor written.
__attribute__((target("avx2"))) inline void addFramesMasked(float* out, __m256 twice, __m256 gains, __m256i mask) {
    _mm256_maskstore_ps(out, mask, _mm256_add_ps(_mm256_maskload_ps(out, mask), _mm256_mul_ps(twice, gains)));
}

// The last frames of a run, fewer than a group, as one group: lanes past
// the run read the run's last frame again and are not added anywhere.
// Returns the position after the run's frames.
__attribute__((target("avx2"))) inline uint64_t mixLastFrames(float* out, const int16_t* data, uint64_t position,
                                                               uint64_t delta, int32_t frames, __m256 gains,
                                                               EightFractions& fractions) {
    uint64_t read = position;
    int32_t neighbours[framesPerWideGroup];
    for (int32_t frame = 0; frame < framesPerWideGroup; ++frame) {
        if (frame < frames) {
            read = position;
            position += delta;
        }
        std::memcpy(&neighbours[laneOfFrame[frame]], data + static_cast<uint32_t>(read >> 32), sizeof(int32_t));
    }
    const __m256 s = interpolatePairs(neighbours, fractions);
    // The frame each accumulation value of the group's two halves belongs to.
    const __m256i count = _mm256_set1_epi32(frames);
    const __m256i firstHalf = _mm256_cmpgt_epi32(count, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    const __m256i secondHalf = _mm256_cmpgt_epi32(count, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
    addFramesMasked(out, _mm256_unpacklo_ps(s, s), gains, firstHalf);
    addFramesMasked(out + 8, _mm256_unpackhi_ps(s, s), gains, secondHalf);
    return position;
}

constexpr int32_t valuesPerWideConversion = 16;

// Eight values rounded as roundFour() rounds them.
__attribute__((target("avx2"))) inline __m256i roundEight(__m256 v) {
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    v = _mm256_max_ps(_mm256_min_ps(v, _mm256_set1_ps(highestValue)), _mm256_set1_ps(lowestValue));
    const __m256 shift = _mm256_set1_ps(roundingShift);
    return _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(v, shift), shift));
}

}  // namespace

__attribute__((target("avx2"))) void convertValuesAvx2(int16_t* destination, const float* source, int32_t count) {
    const int32_t whole = count - count % valuesPerWideConversion;
    for (int32_t i = 0; i < whole; i += valuesPerWideConversion) {
        const __m256i low = roundEight(_mm256_loadu_ps(source + i));
        const __m256i high = roundEight(_mm256_loadu_ps(source + i + 8));
        // The pack narrows within each 128-bit half (low 0-3, high 0-3, low
        // 4-7, high 4-7); the 64-bit quarters are then put back in order.
        const __m256i packed = _mm256_packs_epi32(low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i),
                            _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    _mm256_zeroupper();
    convertValuesSse2(destination + whole, source + whole, count - whole);
}

__attribute__((target("avx2"))) uint64_t mixSteadyAvx2(float* out, const int16_t* data, uint64_t position,
                                                       uint64_t delta, int32_t frames, float left, float right) {
    const __m256 gains = _mm256_setr_ps(left, right, left, right, left, right, left, right);
    EightFractions fractions = eightFractions(position, delta);
    const int32_t groups = frames / framesPerWideGroup;
    for (int32_t g = 0; g < groups; ++g) {
        const __m256 s = interpolateEight(data, position, delta, fractions);
        addFourFrames(out, _mm256_unpacklo_ps(s, s), gains);
        addFourFrames(out + 8, _mm256_unpackhi_ps(s, s), gains);
        out += 2 * framesPerWideGroup;
    }
    const int32_t rest = frames % framesPerWideGroup;
    if (rest > 0) position = mixLastFrames(out, data, position, delta, rest, gains, fractions);
    // SSE2 code after this one runs at full speed only once the upper halves
    // of the wide registers are clear, and the compiler does not always
    // clear them by itself.
    _mm256_zeroupper();
    return position;
}

#endif
