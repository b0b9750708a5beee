#pragma once
#include <cstdint>

// The show's own random numbers, which scatter the particle cloud: an
// additive feedback generator over 31 words, r[i] = r[i-31] + r[i-3],
// seeded by a Lehmer sequence and run 310 steps before its first number;
// each number is a word shifted right by one (0 to 2^31 - 1). It gives the
// same sequence as the GNU C library's rand() after srand(seed), which the
// cloud was first scattered with, so every build (whatever its C library)
// and the web page draw the same cloud.

constexpr int32_t additiveRandomDegree = 31;

struct AdditiveRandom {
    uint32_t words[additiveRandomDegree];
    int32_t front;  // the word r[i-3] ...
    int32_t rear;   // ... and r[i-31], each as an index into the circle
};

// A generator ready to give its first number. A seed of 0 counts as 1.
AdditiveRandom additiveRandomSeeded(uint32_t seed);

// The next number, from 0 to 2^31 - 1.
int32_t additiveRandomNext(AdditiveRandom& state);
