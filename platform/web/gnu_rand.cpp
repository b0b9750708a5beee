// The C library's rand and srand as the GNU C library makes them, for the web
// page: the show scatters its particle cloud with rand and never seeds it, so
// the Linux program's cloud is the GNU one, which emscripten's C library
// (another generator) would not give. Defining both keeps the library's pair
// out of the link. The generator is glibc's default "TYPE_3": an additive
// feedback over 31 words, r[i] = r[i-31] + r[i-3], seeded by a Lehmer
// sequence and run 310 steps before the first number; each number is a
// word shifted right by one.
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int32_t degree = 31;
constexpr int32_t separation = 3;
constexpr int32_t warmUpSteps = 10 * degree;

struct GnuRandom {
    uint32_t words[degree];
    int32_t front;  // the word r[i-3] ...
    int32_t rear;   // ... and r[i-31], each as an index into the circle
};

void seed(GnuRandom& state, uint32_t value) {
    if (value == 0) value = 1;
    // In 32 bits, as glibc works it: a seed of 2^31 or more starts negative.
    int32_t word = static_cast<int32_t>(value);
    state.words[0] = value;
    for (int32_t i = 1; i < degree; ++i) {
        // 16807 * word mod (2^31 - 1) by Schrage's method, without overflow.
        const int32_t high = word / 127773;
        const int32_t low = word % 127773;
        word = 16807 * low - 2836 * high;
        if (word < 0) word += 2147483647;
        state.words[i] = static_cast<uint32_t>(word);
    }
    state.front = separation;
    state.rear = 0;
}

int32_t next(GnuRandom& state) {
    uint32_t& target = state.words[state.front];
    target += state.words[state.rear];
    const auto result = static_cast<int32_t>(target >> 1);
    if (++state.front >= degree) state.front = 0;
    if (++state.rear >= degree) state.rear = 0;
    return result;
}

GnuRandom seeded(uint32_t value) {
    GnuRandom state{};
    seed(state, value);
    for (int32_t i = 0; i < warmUpSteps; ++i) next(state);
    return state;
}

// A generator never seeded runs as after srand(1).
GnuRandom generator = seeded(1);

}  // namespace

extern "C" void srand(unsigned value) {
    generator = seeded(value);
}

extern "C" int rand() {
    return next(generator);
}
