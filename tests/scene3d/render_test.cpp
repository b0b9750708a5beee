/*
 * Tests mesh rotation, vector maths and MeshSet::render against the raster primitives that render
 * draws with. Scene builds a MeshSet with one material and one hand-made mesh whose rotated
 * corners equal the given points, centred at (320, 240) at distance 20. Frames gives two identical
 * frames on a non-zero background plus a glow sprite. Each render test draws one frame and
 * rebuilds the expected one by calling fillTriangle, blitSpriteAdditive or drawTriangleOutline in
 * the order render should use, then compares whole frames. render's third argument supplies the
 * fill alpha and its fourth the glow size, each from its low 8 bits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/frame_buffer.h"
#include "raster/blit.h"
#include "raster/pixel_ops.h"
#include "scene3d/mesh.h"

namespace {

// A float quarter turn whose cosine is not exactly zero, hence the 1e-6 tolerance below.
constexpr float quarter = static_cast<float>(std::numbers::pi / 2);

TEST(MeshRotate, TurnsAboutXThenYThenZ) {
    struct Case {
        float ax, ay, az;
        Vec3 rest;
        Vec3 expected;
    };
    // Traced: a quarter turn about x takes (0, 1, 0) to (0, 0, -1), and a quarter about y then
    // gives (-1, 0, 0). Turning about y first would leave (0, 1, 0) for x to turn into (0, 0, -1).
    const Case cases[] = {
        {0, 0, 0, {0.3f, -7.25f, 1e-3f}, {0.3f, -7.25f, 1e-3f}},
        {quarter, 0, 0, {0, 0, 1}, {0, 1, 0}},
        {quarter, 0, 0, {0, 1, 0}, {0, 0, -1}},
        {0, quarter, 0, {0, 0, 1}, {1, 0, 0}},
        {0, 0, quarter, {1, 0, 0}, {0, 1, 0}},
        // The order matters: x first, then y, then z.
        {quarter, quarter, 0, {0, 1, 0}, {-1, 0, 0}},
        {0, quarter, quarter, {0, 0, 1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        // rotated starts as 9s so the test sees rotate overwrite it, while rest must come through
        // untouched.
        Vertex vertex{c.rest, {9, 9, 9}};
        Mesh mesh;
        mesh.vertices = {vertex};
        mesh.rotate(c.ax, c.ay, c.az);
        vertex = mesh.vertices[0];
        EXPECT_NEAR(vertex.rotated.x, c.expected.x, 1e-6) << c.ax << " " << c.ay << " " << c.az;
        EXPECT_NEAR(vertex.rotated.y, c.expected.y, 1e-6) << c.ax << " " << c.ay << " " << c.az;
        EXPECT_NEAR(vertex.rotated.z, c.expected.z, 1e-6) << c.ax << " " << c.ay << " " << c.az;
        EXPECT_EQ(vertex.rest.x, c.rest.x);
        // Zero angles must copy rest exactly, not just within the tolerance.
        if (c.ax == 0 && c.ay == 0 && c.az == 0) {
            EXPECT_EQ(vertex.rotated.x, c.rest.x);
            EXPECT_EQ(vertex.rotated.y, c.rest.y);
            EXPECT_EQ(vertex.rotated.z, c.rest.z);
        }
    }
}

TEST(Vec3, NormalizeAndDot) {
    // (-213, 0, -5) has length sqrt(45394), about 213.06, giving x near -0.99972 and z near
    // -0.02347. The dot product below is 4 - 10 + 18 = 12.
    Vec3 light{-213, 0, -5};
    light.normalize();
    EXPECT_FLOAT_EQ(light.x, -0.99972457f);
    EXPECT_EQ(light.y, 0.0f);
    EXPECT_FLOAT_EQ(light.z, -0.023467714f);
    EXPECT_DOUBLE_EQ((Vec3{1, 2, 3}.dot(Vec3{4, -5, 6})), 12.0);
}

// A MeshSet holding one hand-made Mesh whose rotated corners the test sets.
struct Scene {
    // Corners go into rest and rotated alike, so render reads them as placed. Every face shares
    // the one material: colour (10, 100, 200), outline alpha 128 and the given mode.
    explicit Scene(std::vector<Vec3> corners, std::vector<std::array<int32_t, 3>> faces,
                   int32_t mode = FilledGlow) {
        set.addMaterial(10, 100, 200, 128, mode);
        Mesh* mesh = set.meshes.emplace_back(std::make_unique<Mesh>()).get();
        mesh->vertices.resize(corners.size());
        for (size_t i = 0; i < corners.size(); ++i) {
            mesh->vertices[i].rest = corners[i];
            mesh->vertices[i].rotated = corners[i];
        }
        mesh->faces.resize(faces.size());
        for (size_t i = 0; i < faces.size(); ++i) {
            mesh->faces[i].a = faces[i][0];
            mesh->faces[i].b = faces[i][1];
            mesh->faces[i].c = faces[i][2];
        }
        mesh->assignMaterial(&set.materials[0]);
        // A point lands at centre + coordinate * 128 / (z + distance), truncated. For example, (1,
        // -2, 4) gives 320 + 5.33 and 240 - 10.67.
        mesh->centreX = 320;
        mesh->centreY = 240;
        mesh->distance = 20;
    }
    Mesh& mesh() { return *set.meshes[0]; }
    MeshSet set;
};

struct Frames {
    // The background is non-zero so blending shows against it. The glow's lit square covers rows
    // and columns 24 to 39 of the 64x64 sprite and is zero elsewhere.
    Frames() : drawn(framePixelCount, 0x102030u), expected(framePixelCount, 0x102030u) {
        // A small glow: a 4x4 block of one colour.
        glow.assign(64 * 64, 0);
        for (int y = 24; y < 40; ++y)
            for (int x = 24; x < 40; ++x) glow[y * 64 + x] = 0x203040u;
    }
    std::vector<uint32_t> drawn;
    std::vector<uint32_t> expected;
    std::vector<uint32_t> glow;
};

TEST(MeshRender, ProjectsWithPerspectiveAndTruncation) {
    // (1, -2, 4) at distance 20 lands on (325, 229); the face is drawn as the
    // screen triangle of its three projected corners.
    Scene scene({{1, -2, 4}, {3, -2, 4}, {1, 0, 4}}, {{0, 1, 2}}, Filled);
    Frames f;
    scene.set.render(f.drawn.data(), f.glow.data(), 200, 17);
    // fillTriangle takes x in 16.16 fixed point and y as whole rows. 4, 48, 97 is the shade of a
    // face looking at the viewer, and 200 is render's alpha.
    fillTriangle(f.expected.data(), 325 << 16, 229, 336 << 16, 229, 325 << 16, 240, 4, 48, 97, 200);
    EXPECT_EQ(f.drawn, f.expected);
}

// The normal is rounded to float before it is normalised. These corners give
// a normal whose rounded and unrounded forms normalise to different floats
// (x 0.112395175 against 0.112395182), which an optimiser that skips the
// rounding turns into a face one colour level off.
TEST(MeshRender, NormalisesTheNormalAsRoundedToFloat) {
    Scene scene({{-6.09220982f, -1.89202905f, 5.85706472f},
                 {-1.69416666f, -8.48963928f, -0.236272156f},
                 {7.21616173f, -4.43503141f, 1.80485678f}},
                {{0, 1, 2}}, Filled);
    Frames f;
    scene.set.render(f.drawn.data(), f.glow.data(), 255, 17);
    const Mesh& mesh = scene.mesh();
    Vec3 n{};
    ASSERT_TRUE(faceNormal(mesh.vertices[0].rotated, mesh.vertices[1].rotated, mesh.vertices[2].rotated, n));
    EXPECT_EQ(std::bit_cast<uint32_t>(n.x), std::bit_cast<uint32_t>(0.112395175f)) << n.x;
    EXPECT_EQ(std::bit_cast<uint32_t>(n.y), std::bit_cast<uint32_t>(-0.632706046f)) << n.y;
    EXPECT_EQ(std::bit_cast<uint32_t>(n.z), std::bit_cast<uint32_t>(0.766192138f)) << n.z;
}

// The normal is (b - a) x (c - a), normalised. The expected colours fit the base colour times (1 +
// n . L) / 2, truncated, with L the normalised (-213, 0, -5). For normal (0, 0, 1), n . L is about
// -0.0235, so red 10 * 0.488 gives 4, with green 48 and blue 97. A normal pointing straight away
// from L gives 0.
TEST(MeshRender, ShadesEachFaceFromTheFixedLight) {
    struct Case {
        const char* name;
        Vec3 a, b, c;
        Vec3 normal;
        int32_t red, green, blue;
    };
    const Case cases[] = {
        {"facing the viewer", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 4, 48, 97},
        {"facing away", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 5, 51, 102},
        {"normal along y", {0, 10, 0}, {0, 10, 10}, {5, 10, 0}, {0, 1, 0}, 5, 50, 100},
        {"normal towards the light", {10, 0, 0}, {10, 0, 10}, {10, 5, 0}, {-1, 0, 0}, 9, 99, 199},
        {"normal away from the light", {10, 0, 0}, {10, 5, 0}, {10, 0, 10}, {1, 0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Scene scene({c.a, c.b, c.c}, {{0, 1, 2}}, Filled);
        Frames f;
        scene.set.render(f.drawn.data(), f.glow.data(), 255, 17);
        Vec3 n{};
        EXPECT_TRUE(faceNormal(c.a, c.b, c.c, n)) << c.name;
        EXPECT_NEAR(n.x, c.normal.x, 1e-6) << c.name;
        EXPECT_NEAR(n.y, c.normal.y, 1e-6) << c.name;
        EXPECT_NEAR(n.z, c.normal.z, 1e-6) << c.name;
        // The test's own projection, in double, with render's centre (320, 240) and distance 20.
        auto screen = [](const Vec3& p, int32_t& x, int32_t& y) {
            x = static_cast<int32_t>(p.x * 128.0 / (p.z + 20.0) + 320.0);
            y = static_cast<int32_t>(p.y * 128.0 / (p.z + 20.0) + 240.0);
        };
        int32_t x[3], y[3];
        screen(c.a, x[0], y[0]);
        screen(c.b, x[1], y[1]);
        screen(c.c, x[2], y[2]);
        fillTriangle(f.expected.data(), x[0] << 16, y[0], x[1] << 16, y[1], x[2] << 16, y[2], c.red,
                     c.green, c.blue, 255);
        // A face projecting to no pixels would let the comparison pass without drawing.
        EXPECT_NE(f.expected, Frames().expected) << c.name << ": the face must be visible";
        EXPECT_EQ(f.drawn, f.expected) << c.name;
    }
}

TEST(MeshRender, TheFirstFilledFaceLandsOnTheExpectedTriangle) {
    Scene scene({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, Filled);
    Frames f;
    scene.set.render(f.drawn.data(), f.glow.data(), 130, 17);
    fillTriangle(f.expected.data(), 320 << 16, 240, 326 << 16, 240, 320 << 16, 246, 4, 48, 97, 130);
    EXPECT_EQ(f.drawn, f.expected);
}

// For each face, render fills and then adds a 17x17 glow at the first corner's screen point over
// every row, before moving to the next face. The second face starts at (2, 2, 0), which lands at
// 320 + 12.8 and 240 + 12.8, truncated to (332, 252).
TEST(MeshRender, GlowFaceAddsTheSpriteAtItsFirstCornerAfterItsFill) {
    Scene scene({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 0}}, {{0, 1, 2}, {3, 2, 1}});
    Frames f;
    scene.set.render(f.drawn.data(), f.glow.data(), 130, 17 + 256);
    fillTriangle(f.expected.data(), 320 << 16, 240, 326 << 16, 240, 320 << 16, 246, 4, 48, 97, 130);
    blitSpriteAdditive(f.expected.data(), f.glow.data(), 320, 240, 17, 17, 0, 0, 480);
    fillTriangle(f.expected.data(), 332 << 16, 252, 320 << 16, 246, 326 << 16, 240, 4, 48, 97, 130);
    blitSpriteAdditive(f.expected.data(), f.glow.data(), 332, 252, 17, 17, 0, 0, 480);
    EXPECT_EQ(f.drawn, f.expected);
}

TEST(MeshRender, AlphaZeroLeavesFacesOutButGlowsStillShow) {
    for (int32_t mode : {Filled, FilledGlow}) {
        Scene scene({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, mode);
        Frames f;
        scene.set.render(f.drawn.data(), f.glow.data(), 256, 17);  // low 8 bits: 0
        // With the alpha's low 8 bits at zero the fill is skipped, but a FilledGlow face still
        // adds its sprite at (320, 240).
        if (mode == FilledGlow) {
            blitSpriteAdditive(f.expected.data(), f.glow.data(), 320, 240, 17, 17, 0, 0, 480);
        }
        EXPECT_EQ(f.drawn, f.expected) << "mode " << mode;
    }
}

TEST(MeshRender, ModesWithoutADrawingAndGlowSizeZeroDrawNothingExtra) {
    // None of these mode values draws anything, fill or outline.
    for (int32_t mode : {1, 4, 99, -1}) {
        Scene scene({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, mode);
        Frames f;
        scene.set.render(f.drawn.data(), f.glow.data(), 255, 17);
        EXPECT_EQ(f.drawn, f.expected) << "mode " << mode;
    }
    Scene scene({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, FilledGlow);
    Frames f;
    scene.set.render(f.drawn.data(), f.glow.data(), 0, 512);  // low 8 bits: 0, no sprite
    EXPECT_EQ(f.drawn, f.expected);
}

TEST(MeshRender, LaterFacesBlendOverEarlierOnesWhateverTheirDepth) {
    // The second face lies behind the first, yet is drawn over it.
    Scene scene({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 5}, {0, 5, 5}, {5, 0, 5}},
                {{0, 1, 2}, {3, 4, 5}}, Filled);
    Frames f;
    scene.set.render(f.drawn.data(), f.glow.data(), 130, 17);
    fillTriangle(f.expected.data(), 320 << 16, 240, 345 << 16, 240, 320 << 16, 265, 4, 48, 97, 130);
    fillTriangle(f.expected.data(), 320 << 16, 240, 320 << 16, 265, 345 << 16, 240, 5, 51, 102, 130);
    EXPECT_EQ(f.drawn, f.expected);
}

TEST(MeshRender, OutlineUsesTheUnshadedColourAndSkipsFacesLeavingTheScreen) {
    // Outline uses the material's colour and its outline alpha 128, not render's alpha, with plain
    // integer corners. The second face's corner at x = -100 projects to -320, so that face is
    // dropped.
    Scene scene({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-100, 0, 0}}, {{0, 1, 2}, {3, 1, 2}}, Outline);
    Frames f;
    scene.set.render(f.drawn.data(), f.glow.data(), 255, 17);
    drawTriangleOutline(f.expected.data(), 320, 240, 326, 240, 320, 246, 10, 100, 200, 128);
    EXPECT_EQ(f.drawn, f.expected);
}

TEST(MeshRender, SkipsFacesAtOrBehindTheViewerAndGivesFlatFacesTheDarkestColour) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Every other face has a corner with z + 20 at or below zero, a NaN or an infinity, or a value
    // that projects far off screen (1e30, or z just above -20).
    Scene scene({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, -20}, {1, 1, -25}, {2, 2, 0}, {4, 4, 0},
                 {nan, 0, 0}, {inf, 0, 0}, {1e30f, 0, 0}, {1, 1, -19.99999f}},
                {{3, 1, 2}, {0, 4, 2}, {0, 5, 6}, {7, 1, 2}, {0, 8, 2}, {0, 1, 9}, {0, 1, 10}},
                FilledGlow);
    Frames f;
    scene.set.render(f.drawn.data(), f.glow.data(), 255, 17);
    // Only the collinear face (0, 5, 6) is drawn: its fill is empty, its glow shows.
    blitSpriteAdditive(f.expected.data(), f.glow.data(), 320, 240, 17, 17, 0, 0, 480);
    EXPECT_EQ(f.drawn, f.expected);
    const Mesh& mesh = scene.mesh();
    // n starts non-zero so the test sees faceNormal clear it when the cross product is zero.
    Vec3 n{1.0f, 1.0f, 1.0f};
    EXPECT_FALSE(faceNormal(mesh.vertices[0].rotated, mesh.vertices[5].rotated, mesh.vertices[6].rotated, n));
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
}

TEST(MeshRender, AFaceWithoutAMaterialIsLeftOut) {
    Scene scene({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, Filled);
    // With the material removed, render must draw nothing for the face, neither fill nor glow.
    scene.mesh().assignMaterial(nullptr);
    Frames f;
    scene.set.render(f.drawn.data(), f.glow.data(), 255, 17);
    EXPECT_EQ(f.drawn, f.expected);
}

}  // namespace
