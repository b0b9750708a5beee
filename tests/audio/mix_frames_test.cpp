// The SSE2 and AVX2 frame loops against the portable ones: the same bits for
// every input, since all must do the same float arithmetic in the same order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "audio/mix_frames.h"

namespace {

#ifdef LUMEN_MIX_FRAMES_SSE2

// Long enough for several groups of the widest loop and every tail length.
constexpr int32_t longestRun = 41;
// Forward runs start within the first frames and backward ones within the
// last, so that every read of a run at up to 2 frames a step lies inside.
constexpr uint32_t forwardStartFrames = 8;
constexpr uint32_t sampleFrames = forwardStartFrames + 2 * longestRun + 4;

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // An empty vector's data may be null, which memcmp must never be given.
    if (a.size() != b.size()) return false;
    return a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct RunCase {
    std::vector<int16_t> data;  // the sample and 8 frames of padding
    std::vector<float> out;     // what the accumulation holds before the run, and after it
    uint64_t position, delta;
    int32_t frames;
    float left, right, stepLeft, stepRight;
};

// Runs of 0 to longestRun frames at steps up to 2 frames, forward from the first
// frames of the sample or backward from its last ones, so that every read
// lies inside it; samples and gains include the extremes.
RunCase randomRun(std::mt19937& random) {
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(random); };
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    RunCase c;
    const int16_t extremes[] = {-32768, 32767, 0, -1};
    for (uint32_t i = 0; i < sampleFrames + 8; ++i) {
        c.data.push_back(pick(0, 7) == 0 ? extremes[pick(0, 3)] : static_cast<int16_t>(pick(0, 65535) - 32768));
    }
    c.frames = static_cast<int32_t>(pick(0, longestRun));
    const uint64_t step = (static_cast<uint64_t>(pick(0, 1)) << 32) | pick(0, 0xFFFFFFFFu);
    const bool backward = pick(0, 1) == 1;
    const uint64_t fraction = pick(0, 0xFFFFFFFFu);
    const uint32_t frame = backward ? pick(sampleFrames - forwardStartFrames - 2, sampleFrames - 2) : pick(0, forwardStartFrames);
    c.position = (static_cast<uint64_t>(frame) << 32) | fraction;
    c.delta = backward ? 0 - step : step;
    // Values past the run's frames, which no loop may change.
    constexpr int32_t valuesPastTheRun = 16;
    for (int32_t i = 0; i < 2 * c.frames + valuesPastTheRun; ++i) {
        c.out.push_back(pick(0, 3) == 0 ? 0.0f : real(-1e6f, 1e6f));
    }
    c.left = pick(0, 3) == 0 ? 1.0f : real(0.0f, 1.0f);
    c.right = pick(0, 3) == 0 ? 0.0f : real(0.0f, 1.0f);
    c.stepLeft = real(-1.0f / 128, 1.0f / 128);
    c.stepRight = real(-1.0f / 128, 1.0f / 128);
    return c;
}

using SteadyLoop = uint64_t (*)(float*, const int16_t*, uint64_t, uint64_t, int32_t, float, float);
using RampLoop = uint64_t (*)(float*, const int16_t*, uint64_t, uint64_t, int32_t, float&, float&, float, float);

// A set of fast loops: its steady loop, and its ramp loop if it has one.
struct FastLoops {
    const char* name;
    bool available;  // on this processor
    SteadyLoop steady;
    RampLoop ramp;
};

const FastLoops fastLoops[] = {
    {"SSE2", true, mixSteadySse2, mixRampSse2},
#ifdef LUMEN_MIX_FRAMES_AVX2
    {"AVX2", processorHasAvx2(), mixSteadyAvx2, nullptr},
#endif
};

TEST(MixFrames, FastLoopsGiveThePortableBitsPositionsAndGains) {
    for (const FastLoops& loops : fastLoops) {
        SCOPED_TRACE(loops.name);
        if (!loops.available) {
            std::printf("no %s on this processor: its loops are not checked\n", loops.name);
            continue;
        }
        std::mt19937 random(12345);
        for (int round = 0; round < 4000; ++round) {
            RunCase c = randomRun(random);
            const bool ramp = round % 2 == 1 && loops.ramp != nullptr;
            std::vector<float> portable = c.out;
            std::vector<float> fast = c.out;
            float leftPortable = c.left, rightPortable = c.right;
            float leftFast = c.left, rightFast = c.right;
            uint64_t endPortable, endFast;
            if (ramp) {
                endPortable = mixRampPortable(portable.data(), c.data.data(), c.position, c.delta, c.frames,
                                              leftPortable, rightPortable, c.stepLeft, c.stepRight);
                endFast = loops.ramp(fast.data(), c.data.data(), c.position, c.delta, c.frames, leftFast, rightFast,
                                     c.stepLeft, c.stepRight);
            } else {
                endPortable = mixSteadyPortable(portable.data(), c.data.data(), c.position, c.delta, c.frames,
                                                c.left, c.right);
                endFast = loops.steady(fast.data(), c.data.data(), c.position, c.delta, c.frames, c.left, c.right);
            }
            SCOPED_TRACE(::testing::Message() << "round " << round << (ramp ? ", ramp of " : ", steady run of ")
                                              << c.frames << " frames");
            ASSERT_EQ(endFast, endPortable);
            ASSERT_TRUE(sameBits(fast, portable));
            ASSERT_TRUE(sameBits(leftFast, leftPortable));
            ASSERT_TRUE(sameBits(rightFast, rightPortable));
        }
    }
}

struct FastConversion {
    const char* name;
    bool available;  // on this processor
    void (*convert)(int16_t*, const float*, int32_t);
};

const FastConversion fastConversions[] = {
    {"SSE2", true, convertValuesSse2},
#ifdef LUMEN_MIX_FRAMES_AVX2
    {"AVX2", processorHasAvx2(), convertValuesAvx2},
#endif
};

TEST(MixFrames, FastConversionsGiveThePortableValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> in = {nan,      -nan,     inf,      -inf,      0.0f,     -0.0f,    0.5f,      -0.5f,
                             1.5f,     2.5f,     -2.5f,    32766.5f,  32767.0f, 32767.5f, 32768.0f, -32767.5f,
                             -32768.0f, -32768.5f, -32769.0f, 1e30f,   -1e30f,   1e-40f,   12.49f,    -12.51f};
    std::mt19937 random(777);
    std::uniform_real_distribution<float> spread(-40000.0f, 40000.0f);
    for (int i = 0; i < 1000; ++i) in.push_back(spread(random));
    // Every count from 0 up, so that the tails run at every length.
    for (int32_t count = 0; count <= 40; ++count) {
        for (size_t from = 0; from + static_cast<size_t>(count) <= in.size(); from += 37) {
            std::vector<int16_t> portable(static_cast<size_t>(count) + 1, 99);
            convertValuesPortable(portable.data(), in.data() + from, count);
            for (const FastConversion& conversion : fastConversions) {
                if (!conversion.available) continue;
                std::vector<int16_t> fast(static_cast<size_t>(count) + 1, 99);
                conversion.convert(fast.data(), in.data() + from, count);
                ASSERT_EQ(fast, portable) << conversion.name << ": " << count << " values from " << from;
            }
        }
    }
}

#else

TEST(MixFrames, Sse2LoopsGiveThePortableBits) { GTEST_SKIP() << "this build has only the portable frame loops"; }

#endif

}  // namespace
