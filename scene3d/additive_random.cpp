#include "scene3d/additive_random.h"

namespace {

constexpr int32_t separation = 3;
constexpr int32_t warmUpSteps = 10 * additiveRandomDegree;

// The Lehmer sequence's multiplier and modulus 2^31 - 1, and Schrage's
// quotient and remainder of the two, which keep the product within 32 bits.
constexpr int32_t lehmerMultiplier = 16807;
constexpr int32_t lehmerModulus = 2147483647;
constexpr int32_t schrageQuotient = lehmerModulus / lehmerMultiplier;  // 127773
constexpr int32_t schrageRemainder = lehmerModulus % lehmerMultiplier;  // 2836

}  // namespace

AdditiveRandom additiveRandomSeeded(uint32_t seed) {
    AdditiveRandom state{};
    if (seed == 0) seed = 1;
    // In 32 bits, as the GNU C library works it: a seed of 2^31 or more
    // starts negative.
    auto word = static_cast<int32_t>(seed);
    state.words[0] = seed;
    for (int32_t i = 1; i < additiveRandomDegree; ++i) {
        const int32_t high = word / schrageQuotient;
        const int32_t low = word % schrageQuotient;
        word = lehmerMultiplier * low - schrageRemainder * high;
        if (word < 0) word += lehmerModulus;
        state.words[i] = static_cast<uint32_t>(word);
    }
    state.front = separation;
    state.rear = 0;
    for (int32_t i = 0; i < warmUpSteps; ++i) additiveRandomNext(state);
    return state;
}

int32_t additiveRandomNext(AdditiveRandom& state) {
    uint32_t& target = state.words[state.front];
    target += state.words[state.rear];
    const auto result = static_cast<int32_t>(target >> 1);
    if (++state.front >= additiveRandomDegree) state.front = 0;
    if (++state.rear >= additiveRandomDegree) state.rear = 0;
    return result;
}
