/*
 * Tests the sprite and grey-image blits against a GuardedFrame, which reports the pixel indices
 * that differ and whether the guard areas outside the 640 x 480 picture were touched. Most
 * expectations are rebuilt here from the blit's sampling rule. A sprite drawn w wide starts at cx
 * - w/2 and reads source column (j * (4194304 / w)) >> 16, where 4194304 is 64 << 16, the 64-pixel
 * sprite width in 16.16 fixed point. The prepared ScaledSprite path is then compared pixel for
 * pixel with blitSpriteAdditive. blitGreyImage is checked for nearest scaling, clipping and
 * opacity.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "raster/blit.h"
#include "raster_test_support.h"

namespace {

// A sprite whose every pixel tells where it came from: 0x00YYXX01.
std::vector<uint32_t> labelledSprite() {
    // Rows use a stride of 64, as every sprite here is 64 x 64. Red is the row, green the column
    // and blue 1, so no pixel is black and each one shows up when added onto a zero frame.
    std::vector<uint32_t> sprite(glowSpriteSize * glowSpriteSize);
    for (int y = 0; y < glowSpriteSize; ++y)
        for (int x = 0; x < glowSpriteSize; ++x) sprite[y * 64 + x] = rgb(y, x, 1);
    return sprite;
}

TEST(UnpackGlowSprite, RedGreenBlueBytesToPixels) {
    // The marker fill makes any entry unpackGlowSprite leaves unwritten fail the comparison. Pixel
    // i is built from source bytes 3i to 3i+2, so pixel 64 (row 1) starts at byte 192.
    std::vector<uint32_t> table(glowSpriteSize * glowSpriteSize, 0xDEADBEEFu);
    unpackGlowSprite(table.data());
    EXPECT_EQ(table[0], rgb(glowSpriteSource[0], glowSpriteSource[1], glowSpriteSource[2]));
    EXPECT_EQ(table[64], rgb(glowSpriteSource[192], glowSpriteSource[193], glowSpriteSource[194]));
    for (int i = 0; i < 64 * 64; ++i)
        ASSERT_EQ(table[i], rgb(glowSpriteSource[3 * i], glowSpriteSource[3 * i + 1], glowSpriteSource[3 * i + 2]))
            << i;
}

// One expected pixel: after one additive draw onto the frame's zero pixels, (x, y) must hold
// exactly sprite pixel (sx, sy).
struct Sample {
    int x, y;         // frame position
    int sx, sy;       // sprite pixel expected there
};

// Each case is centred on (100, 50) with its left edge at 100 - w/2. So the 2 x 2 case starts at
// column 99, and its step of 2097152 reads source columns 0 and 32.
TEST(BlitSpriteAdditive, SamplesAtSmallAndOddSizes) {
    const std::vector<uint32_t> sprite = labelledSprite();
    struct Case {
        int w, h;
        std::vector<Sample> samples;
    } cases[] = {
        {1, 1, {{100, 50, 0, 0}}},
        {2, 2, {{99, 49, 0, 0}, {100, 49, 32, 0}, {99, 50, 0, 32}, {100, 50, 32, 32}}},
        // 4194304 / 3 = 1398101: source columns 0, 21 and 42.
        {3, 1, {{99, 50, 0, 0}, {100, 50, 21, 0}, {101, 50, 42, 0}}},
        {1, 3, {{100, 49, 0, 0}, {100, 50, 0, 21}, {100, 51, 0, 42}}},
    };
    for (const Case& c : cases) {
        GuardedFrame frame;
        blitSpriteAdditive(frame.pixels, sprite.data(), 100, 50, c.w, c.h, 0, 0, 480);
        std::vector<int> expected;
        for (const Sample& s : c.samples) {
            expected.push_back(pixelIndex(s.x, s.y));
            EXPECT_EQ(frame.at(s.x, s.y), sprite[s.sy * 64 + s.sx]) << c.w << "x" << c.h;
        }
        // changed() is compared as a sorted index list, so the blit must touch exactly the sampled
        // pixels and no neighbour.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(frame.changed(), expected) << c.w << "x" << c.h;
    }
}

TEST(BlitSpriteAdditive, DoubleSizeRepeatsEverySourcePixel) {
    const std::vector<uint32_t> sprite = labelledSprite();
    GuardedFrame frame;
    // At 128 x 128 the step is 4194304 / 128 = 32768, half a source pixel, so frame offset i reads
    // source row i / 2. The box starts at (320 - 64, 240 - 64) = (256, 176).
    blitSpriteAdditive(frame.pixels, sprite.data(), 320, 240, 128, 128, 0, 0, 480);
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j) ASSERT_EQ(frame.at(256 + j, 176 + i), sprite[(i / 2) * 64 + j / 2]) << i << "," << j;
    EXPECT_EQ(frame.changed().size(), 128u * 128u);
}

TEST(BlitSpriteAdditive, KeySkipsAndAddSaturates) {
    std::vector<uint32_t> sprite(64 * 64, rgb(10, 20, 0));
    sprite[0] = rgb(1, 2, 3);
    // A 2 x 2 draw at (10, 10) covers (9..10, 9..10) and reads source (0,0), (32,0), (0,32) and
    // (32,32), so only frame pixel (9, 9) sees rgb(1, 2, 3). Over 250 the add gives 251, 252, 253
    // there and saturates to 255, 255, 250 elsewhere. A key equal to a source colour leaves its
    // pixels at 250, and key 0 matches neither colour.
    for (uint32_t key : {0u, rgb(1, 2, 3), rgb(10, 20, 0)}) {
        GuardedFrame frame;
        frame.fill(rgb(250, 250, 250));
        blitSpriteAdditive(frame.pixels, sprite.data(), 10, 10, 2, 2, key, 0, 480);
        const uint32_t atTopLeft = key == rgb(1, 2, 3) ? rgb(250, 250, 250) : rgb(251, 252, 253);
        const uint32_t elsewhere = key == rgb(10, 20, 0) ? rgb(250, 250, 250) : rgb(255, 255, 250);
        EXPECT_EQ(frame.at(9, 9), atTopLeft) << std::hex << key;
        EXPECT_EQ(frame.at(10, 9), elsewhere) << std::hex << key;
        EXPECT_EQ(frame.at(10, 10), elsewhere) << std::hex << key;
    }
}

TEST(BlitSpriteAdditive, StoredGlowAtSizeOneIsInvisible) {
    std::vector<uint32_t> glow(64 * 64);
    unpackGlowSprite(glow.data());
    GuardedFrame frame;
    // A 1 x 1 draw reads only source pixel (0, 0), the glow's black corner, so with key 0 nothing
    // is written.
    blitSpriteAdditive(frame.pixels, glow.data(), 320, 240, 1, 1, 0, 0, 480);
    EXPECT_TRUE(frame.changed().empty());
}

TEST(BlitSpriteAdditive, RowWindowAndFrameEdges) {
    const std::vector<uint32_t> sprite = labelledSprite();
    struct Case {
        // The cases cover a window thinner than the sprite, a single row, an inverted window,
        // windows past the picture, and centres partly off either side. For example, cx = -31 with
        // size 64 starts at column -63 and leaves only column 0.
        int cx, cy, size, firstRow, endRow;
    } cases[] = {
        {320, 240, 64, 200, 280},  {320, 240, 200, 200, 280}, {320, 240, 64, 239, 240},
        {320, 240, 64, 300, 250},  {320, 240, 64, 0, 480},    {0, 0, 64, -100, 1000},
        {639, 479, 64, -100, 1000}, {-31, 240, 64, 0, 480},   {670, 240, 64, 0, 480},
        {320, 240, 64, INT32_MIN, INT32_MAX},
    };
    for (const Case& c : cases) {
        GuardedFrame frame;
        blitSpriteAdditive(frame.pixels, sprite.data(), c.cx, c.cy, c.size, c.size, 0, c.firstRow, c.endRow);
        // Expected: every sprite pixel whose point lies in the frame's columns
        // and in the row window (and the picture), nothing else.
        const int left = c.cx - c.size / 2;
        const int top = c.cy - c.size / 2;
        // Size 200 gives a step of 20971, so frame offset 100 reads source (100 * 20971) >> 16 =
        // 31.
        const int step = 4194304 / c.size;
        std::vector<int> expected;
        for (int i = 0; i < c.size; ++i)
            for (int j = 0; j < c.size; ++j) {
                const int x = left + j;
                const int y = top + i;
                // Unlike single pixels, sprite columns off the picture are clipped, not wrapped to
                // the next row. The window is intersected with rows 0..480, so an inverted window
                // expects nothing.
                if (x < 0 || x >= 640 || y < std::max(c.firstRow, 0) || y >= std::min(c.endRow, 480)) continue;
                expected.push_back(pixelIndex(x, y));
                ASSERT_EQ(frame.at(x, y), sprite[((i * step) >> 16) * 64 + ((j * step) >> 16)]);
            }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(frame.changed(), expected) << c.cx << "," << c.cy << " rows " << c.firstRow << ".." << c.endRow;
        EXPECT_TRUE(frame.guardsIntact());
    }
}

TEST(BlitSpriteAdditive, SizesThatAreNotPositiveDrawNothing) {
    const std::vector<uint32_t> sprite = labelledSprite();
    // A zero or negative width or height must leave every pixel unchanged.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-4, 10}, {10, -4}}) {
        GuardedFrame frame;
        blitSpriteAdditive(frame.pixels, sprite.data(), 320, 240, w, h, 0, 0, 480);
        EXPECT_TRUE(frame.changed().empty()) << w << "x" << h;
    }
}

// The sprite sampled once and drawn many times gives exactly the pixels of
// the blit that samples it each time, at every size it takes, with the key
// at the rim (the stored glow's black corners) and inside a row, at the
// frame's edges and in row windows, onto a picture that is not black.
TEST(ScaledSprite, DrawsWhatTheSampledBlitDraws) {
    std::vector<uint32_t> glow(64 * 64);
    unpackGlowSprite(glow.data());
    std::vector<uint32_t> holed = labelledSprite();
    // Every fifth pixel becomes the key, putting keyed pixels inside rows, while the glow's keyed
    // pixels lie at its rim.
    for (int i = 0; i < 64 * 64; i += 5) holed[i] = rgb(0, 0, 1);
    struct Sprite {
        const char* name;
        const std::vector<uint32_t>& pixels;
        uint32_t key;
    } sprites[] = {{"glow", glow, 0}, {"holed", holed, rgb(0, 0, 1)}};
    struct Place {
        int cx, cy, firstRow, endRow;
    } places[] = {{320, 240, 0, 480}, {0, 0, -100, 1000}, {639, 479, 0, 480}, {-20, 100, 0, 480},
                  {660, 300, 0, 480}, {320, 240, 230, 250}, {320, 240, 250, 230}};
    std::vector<uint32_t> background(framePixelCount);
    // A varied, non-black background with the top byte clear shows a wrong add or a skipped key
    // that a black frame could hide.
    for (int i = 0; i < framePixelCount; ++i) background[i] = (i * 2654435761u) & 0xFFFFFF;
    GuardedFrame expected;
    GuardedFrame drawn;
    // One ScaledSprite is reused for every sprite and size, so each scaleSprite call must replace
    // whatever a larger earlier scale left in it.
    ScaledSprite scaled;
    for (const Sprite& sprite : sprites) {
        for (const int size : {1, 2, 3, 5, 8, 13, 16, 17, 31, 32, 33, 47, 63, 64}) {
            // Heights size and 65 - size give shapes such as 1 x 64 and 64 x 1, all inside the
            // accepted range 1..64.
            for (const int height : {size, 65 - size}) {
                ASSERT_TRUE(scaleSprite(scaled, sprite.pixels.data(), size, height, sprite.key));
                for (const Place& p : places) {
                    std::copy(background.begin(), background.end(), expected.pixels);
                    std::copy(background.begin(), background.end(), drawn.pixels);
                    blitSpriteAdditive(expected.pixels, sprite.pixels.data(), p.cx, p.cy, size, height, sprite.key,
                                       p.firstRow, p.endRow);
                    blitScaledSpriteAdditive(drawn.pixels, scaled, p.cx, p.cy, p.firstRow, p.endRow);
                    ASSERT_TRUE(std::equal(drawn.pixels, drawn.pixels + framePixelCount, expected.pixels))
                        << sprite.name << " " << size << "x" << height << " at " << p.cx << "," << p.cy;
                    ASSERT_TRUE(drawn.guardsIntact());
                }
            }
        }
    }
}

TEST(ScaledSprite, RefusesSizesOutsideTheSprite) {
    const std::vector<uint32_t> sprite = labelledSprite();
    ScaledSprite scaled;
    // 0, negatives and 65 are refused on either axis, while 64 is accepted by the test above.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 10}, {65, 10}, {10, 65}}) {
        EXPECT_FALSE(scaleSprite(scaled, sprite.data(), w, h, 0)) << w << "x" << h;
    }
}

// A 4 x 3 grey image with a transparent pixel.
const unsigned char smallImage[] = {
    10, 20, 30, 40,  //
    50, 0,  70, 80,  //
    90, 100, 110, 120,
};

// The image is 4 x 3 at opacity 255, and a grey g over black is expected as g * 255 >> 8, so 10
// gives 9. Width 2 reads source columns 0 and 2, and 8 x 1 repeats each column twice from row 0.
TEST(BlitGreyImage, ScalesNearestAndCentres) {
    struct Case {
        int cx, cy, dw, dh;
        std::vector<std::vector<int>> rows;  // expected greys from (cx - dw/2, cy - dh/2); -1: untouched
    } cases[] = {
        {10, 10, 4, 3, {{10, 20, 30, 40}, {50, -1, 70, 80}, {90, 100, 110, 120}}},
        {10, 10, 2, 3, {{10, 30}, {50, 70}, {90, 110}}},
        {10, 10, 8, 1, {{10, 10, 20, 20, 30, 30, 40, 40}}},
        {11, 11, 3, 2, {{10, 20, 30}, {50, -1, 70}}},  // 3 x 2: source columns 0, 1, 2; rows 0, 1
    };
    for (const Case& c : cases) {
        GuardedFrame frame;
        blitGreyImage(frame.pixels, smallImage, c.cx, c.cy, 4, 3, c.dw, c.dh, 255);
        // Centring uses dw >> 1 and dh >> 1, so the 4 x 3 case at (10, 10) starts at (8, 9).
        const int left = c.cx - (c.dw >> 1);
        const int top = c.cy - (c.dh >> 1);
        size_t drawn = 0;
        for (size_t i = 0; i < c.rows.size(); ++i)
            for (size_t j = 0; j < c.rows[i].size(); ++j) {
                const int g = c.rows[i][j];
                const uint32_t v = g < 0 ? 0 : (static_cast<uint32_t>(g) * 255) >> 8;
                EXPECT_EQ(frame.at(left + static_cast<int>(j), top + static_cast<int>(i)), rgb(v, v, v))
                    << c.dw << "x" << c.dh << " at " << i << "," << j;
                // The -1 entries, where the source grey is 0, must stay black and are not counted
                // as changed.
                drawn += g > 0 ? 1 : 0;
            }
        EXPECT_EQ(frame.changed().size(), drawn) << c.dw << "x" << c.dh;
    }
}

TEST(BlitGreyImage, ClipsToThePictureAndIgnoresBadSizes) {
    std::vector<unsigned char> solid(100 * 100, 200);
    struct Case {
        int cx, cy, dw, dh;
    } cases[] = {{0, 0, 100, 100}, {639, 479, 100, 100}, {-49, 240, 100, 100}, {320, 530, 100, 100},
                 {320, 240, 2000, 1500}};
    for (const Case& c : cases) {
        GuardedFrame frame;
        blitGreyImage(frame.pixels, solid.data(), c.cx, c.cy, 100, 100, c.dw, c.dh, 255);
        // The box [cx - dw/2, +dw) by [cy - dh/2, +dh) is intersected with the picture. cx = -49
        // spans columns -99..0 and keeps only column 0, while cy = 530 puts the top at 480 and
        // leaves no area.
        const int left = std::max(c.cx - c.dw / 2, 0), right = std::min(c.cx - c.dw / 2 + c.dw, 640);
        const int top = std::max(c.cy - c.dh / 2, 0), bottom = std::min(c.cy - c.dh / 2 + c.dh, 480);
        const size_t area = right > left && bottom > top ? size_t(right - left) * size_t(bottom - top) : 0;
        EXPECT_EQ(frame.changed().size(), area) << c.cx << "," << c.cy;
        if (area > 0) {
            EXPECT_NE(frame.at(left, top), 0u);
            EXPECT_NE(frame.at(right - 1, bottom - 1), 0u);
        }
        EXPECT_TRUE(frame.guardsIntact());
    }
    // Each bad size is tried both as the destination size and as the source size.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {10, -5}}) {
        GuardedFrame frame;
        blitGreyImage(frame.pixels, solid.data(), 320, 240, 100, 100, w, h, 255);
        blitGreyImage(frame.pixels, solid.data(), 320, 240, w, h, 100, 100, 255);
        EXPECT_TRUE(frame.changed().empty()) << w << "x" << h;
    }
}

TEST(BlitGreyImage, OpacityZeroAndTransparentGreyLeaveThePicture) {
    GuardedFrame frame;
    frame.fill(rgb(30, 40, 50));
    blitGreyImage(frame.pixels, smallImage, 100, 100, 4, 3, 4, 3, 0);
    // Opacity 256 must leave the picture unchanged just as opacity 0 does.
    blitGreyImage(frame.pixels, smallImage, 100, 100, 4, 3, 4, 3, 256);
    EXPECT_TRUE(frame.changed(rgb(30, 40, 50)).empty());
    // The image now spans columns 98..101 and rows 99..101. Grey 10 over 30 gives 30 + ((10 - 30)
    // * 128 >> 8) = 20, and likewise 25 and 30 for the other channels.
    blitGreyImage(frame.pixels, smallImage, 100, 100, 4, 3, 4, 3, 128);
    EXPECT_EQ(frame.at(99, 100), rgb(30, 40, 50));  // the 0 in the image
    EXPECT_EQ(frame.at(98, 99), rgb(20, 25, 30));   // grey 10 at half opacity
}

TEST(BlitGreyImage, LogoCentredStaysInItsBox) {
    GuardedFrame frame;
    blitGreyImage(frame.pixels, logoImage, 320, 240, logoWidth, logoHeight, logoWidth, logoHeight, 255);
    const std::vector<int> changed = frame.changed();
    ASSERT_FALSE(changed.empty());
    size_t opaque = 0;
    // With the destination size equal to the source size, each nonzero logo byte writes exactly
    // one pixel.
    for (int i = 0; i < logoWidth * logoHeight; ++i) opaque += logoImage[i] != 0 ? 1 : 0;
    EXPECT_EQ(changed.size(), opaque);
    for (int i : changed) {
        EXPECT_GE(i % frameWidth, 179);
        EXPECT_LE(i % frameWidth, 460);
        EXPECT_GE(i / frameWidth, 195);
        EXPECT_LE(i / frameWidth, 285);
    }
}

}  // namespace
