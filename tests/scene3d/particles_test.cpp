/*
 * Checks the particle cloud against the show's random generator and against the mesh code. The
 * generator tests pin AdditiveRandom to fixed outputs and, under glibc, to rand() itself. scatter
 * is replayed from a fresh generator seeded with particleScatterSeed, and rotate is compared with
 * Mesh::rotate on one vertex. draw is checked by building the expected frame with
 * blitSpriteAdditive using the same sprite, position, size and row band, then comparing whole
 * frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/frame_buffer.h"
#include "raster/blit.h"
#include "scene3d/additive_random.h"
#include "scene3d/particles.h"

namespace {

// The cloud's generator gives the GNU C library's rand() sequence, which
// the cloud was first scattered with: its first numbers after srand(seed),
// as that library gives them, pinned here for every platform.
TEST(AdditiveRandom, GivesTheGnuCLibrarySequence) {
    // One seed and the outputs expected right after seeding with it, in order.
    struct Case {
        uint32_t seed;
        std::vector<int32_t> first;
    };
    const Case cases[] = {
        {1, {1804289383, 846930886, 1681692777, 1714636915, 1957747793, 424238335, 719885386, 1649760492}},
        // A seed of 0 counts as 1.
        {0, {1804289383, 846930886, 1681692777, 1714636915}},
        {1234, {479142414, 465566339, 961126155, 1057886067, 1222702060}},
        // A seed of 2^31 or more starts the seeding sequence negative.
        {0x80000000u, {1336741213, 1210407648, 1447044896, 337392383, 82502902}},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags any failure with the seed, and ASSERT_EQ ends the whole test at the
        // first output that differs.
        SCOPED_TRACE(c.seed);
        AdditiveRandom random = additiveRandomSeeded(c.seed);
        for (const int32_t expected : c.first) ASSERT_EQ(additiveRandomNext(random), expected);
    }
}

#ifdef __GLIBC__
// Against the C library itself, where it is the GNU one, for longer than
// the cloud draws (three numbers for each of 512 particles).
TEST(AdditiveRandom, FollowsTheGnuCLibraryRand) {
    // Each pass reseeds both generators so they start together. Four draws per particle run past
    // what the cloud uses.
    for (const uint32_t seed : {particleScatterSeed, 0u, 1234u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        AdditiveRandom random = additiveRandomSeeded(seed);
        for (int i = 0; i < 4 * particleCount; ++i) ASSERT_EQ(additiveRandomNext(random), std::rand()) << i;
    }
}
#endif

TEST(ParticleField, ScatterDrawsWholeNumbersFromTheShowsGenerator) {
    // Static storage keeps the particle array off the test's stack frame.
    static ParticleField field;
    field.scatter();
    AdditiveRandom random = additiveRandomSeeded(particleScatterSeed);
    for (const Particle& p : field.particles) {
        // Replays scatter: x, y and z take consecutive draws in that order, each reduced with %
        // and shifted to centre on zero. A draw of 1000 gives 1000 % 640 - 320 = 40 for x.
        const int x = additiveRandomNext(random) % 640 - 320;
        const int y = additiveRandomNext(random) % 480 - 240;
        const int z = additiveRandomNext(random) % 1024 - 512;
        ASSERT_EQ(p.rest.x, static_cast<float>(x));
        ASSERT_EQ(p.rest.y, static_cast<float>(y));
        ASSERT_EQ(p.rest.z, static_cast<float>(z));
        // The ranges hold only while every draw is non-negative, because % keeps the sign of a
        // negative left operand.
        ASSERT_TRUE(x >= -320 && x <= 319 && y >= -240 && y <= 239 && z >= -512 && z <= 511);
    }
    // Scattered again, whatever else drew numbers meanwhile: the same cloud.
    const Particle first = field.particles[0];
    const Particle last = field.particles[particleCount - 1];
    // srand(99) moves the C library's state, so a scatter that drew from rand() instead of its own
    // seeded generator would give a different cloud here.
    std::srand(99);
    field.scatter();
    EXPECT_EQ(field.particles[0].rest.x, first.rest.x);
    EXPECT_EQ(field.particles[particleCount - 1].rest.z, last.rest.z);
}

TEST(ParticleField, RotateTurnsLikeTheMeshAndMovesBack) {
    static ParticleField field;
    field.scatter();
    // Zero angles isolate the shift: x and y come back unchanged and only z moves back by 50.
    field.rotate(0, 0, 0);
    for (const Particle& p : field.particles) {
        ASSERT_EQ(p.rotated.x, p.rest.x);
        ASSERT_EQ(p.rotated.y, p.rest.y);
        ASSERT_EQ(p.rotated.z, p.rest.z - 50);
    }
    // The same three steps as Mesh::rotate.
    Vertex vertex{field.particles[7].rest, {}};
    Mesh mesh;
    mesh.vertices = {vertex};
    mesh.rotate(0.5f, 1.25f, -2.0f);
    vertex = mesh.vertices[0];
    field.rotate(0.5f, 1.25f, -2.0f);
    EXPECT_EQ(field.particles[7].rotated.x, vertex.rotated.x);
    EXPECT_EQ(field.particles[7].rotated.y, vertex.rotated.y);
    EXPECT_EQ(field.particles[7].rotated.z, static_cast<float>(vertex.rotated.z - 50.0));
}

// A rotated position with the screen position, sprite size and drawing expected from it.
struct DrawCase {
    Vec3 rotated;
    int32_t screenX, screenY, size;
    bool drawn;
};

class ParticleDraw : public ::testing::TestWithParam<DrawCase> {};

// Depth is z + 400 truncated to an int and at least 1. Size is 3840 / depth, and the offsets are x
// and y times 256 / depth around (320, 240). For (100, -50, 0): depth 400, size 9, x 320 + 64 =
// 384, y 240 - 32 = 208.
TEST_P(ParticleDraw, ProjectsByTheIntegerDepth) {
    const DrawCase& c = GetParam();
    static ParticleField field;
    // At z = 1e6 the size truncates to 0, so only particle 3 can reach the frame.
    for (Particle& p : field.particles) p.rotated = {0, 0, 1e6f};  // far away: not drawn
    field.particles[3].rotated = c.rotated;
    std::vector<uint32_t> glow(64 * 64, 0x010203u);
    std::vector<uint32_t> drawn(framePixelCount, 0);
    std::vector<uint32_t> expected(framePixelCount, 0);
    field.draw(drawn.data(), glow.data(), 0, 480);
    const Particle& p = field.particles[3];
    EXPECT_EQ(p.screenX, c.screenX);
    EXPECT_EQ(p.screenY, c.screenY);
    EXPECT_EQ(p.size, c.size);
    if (c.drawn) {
        blitSpriteAdditive(expected.data(), glow.data(), c.screenX, c.screenY, c.size, c.size, 0, 0, 480);
        // Keeps a drawn case from passing with a sprite that never touches the frame.
        EXPECT_NE(expected, std::vector<uint32_t>(framePixelCount, 0));
    }
    EXPECT_EQ(drawn, expected);
}

// The cases straddle each limit. Depth 60 gives size 64 and is drawn; depth 59 gives 65 and is
// not, and -340.5 also truncates to depth 59. z = -450 clamps depth to 1, giving size 3840 and
// offsets of 256. Depth 3840 gives size 1 and is drawn; depth 3841 gives 0 and is not. In the
// second case, 320 - 76.8 truncates to 243.
INSTANTIATE_TEST_SUITE_P(ParticleField, ParticleDraw,
                         ::testing::Values(DrawCase{{100, -50, 0}, 384, 208, 9, true},
                                           DrawCase{{-300, 200, 600}, 243, 291, 3, true},
                                           DrawCase{{0, 0, -340}, 320, 240, 64, true},
                                           DrawCase{{0, 0, -341}, 320, 240, 65, false},
                                           DrawCase{{0, 0, -340.5f}, 320, 240, 65, false},
                                           DrawCase{{1, 1, -450}, 576, 496, 3840, false},
                                           DrawCase{{0, 0, 3440}, 320, 240, 1, true},
                                           DrawCase{{0, 0, 3441}, 320, 240, 0, false}));

TEST(ParticleField, DrawsOnlyInsideTheBandButRecordsEveryParticle) {
    static ParticleField field;
    field.scatter();
    field.rotate(0.3f, 1.1f, 2.0f);
    std::vector<uint32_t> glow(64 * 64, 0x0A0B0Cu);
    std::vector<uint32_t> frame(framePixelCount, 0);
    // An empty band draws nothing, yet every particle's size is still set.
    field.draw(frame.data(), glow.data(), 200, 200);
    EXPECT_EQ(frame, std::vector<uint32_t>(framePixelCount, 0));
    for (const Particle& p : field.particles) {
        const int32_t depth = std::max(1, static_cast<int32_t>(p.rotated.z + 400.0));
        ASSERT_EQ(p.size, 3840 / depth);
    }

    field.draw(frame.data(), glow.data(), 200, 260);
    std::vector<uint32_t> expected(framePixelCount, 0);
    for (const Particle& p : field.particles) {
        // Only sizes 1 to 64 are drawn, as in the parametrised cases.
        if (p.size >= 1 && p.size <= 64) {
            blitSpriteAdditive(expected.data(), glow.data(), p.screenX, p.screenY, p.size, p.size, 0, 200, 260);
        }
    }
    EXPECT_EQ(frame, expected);
    // Rows 199 and 260 sit just outside the band, so the band takes in rows 200 to 259.
    for (int y : {0, 199, 260, 479}) {
        for (int x = 0; x < frameWidth; ++x) {
            ASSERT_EQ(frame[y * frameWidth + x], 0u) << x << "," << y;
        }
    }
    // Without at least one sprite in the band, the comparison would show nothing.
    EXPECT_NE(frame, std::vector<uint32_t>(framePixelCount, 0));
}

}  // namespace
