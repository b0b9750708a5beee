// Where the picture goes on screens and windows of every common size, and
// the edges of the rule: the share threshold, screens smaller than the
// picture, odd sizes and nonsense sizes.
#include "display/picture_placement.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/frame_buffer.h"

namespace {

TEST(PicturePlacement, CommonScreensAndTheEdgesOfTheRule) {
    struct Case {
        int32_t screenWidth, screenHeight;
        PicturePlacement expected;
    };
    const Case cases[] = {
        // Whole factors that fill the largest 4:3 rectangle.
        {640, 480, {0, 0, 640, 480, false}},
        {1280, 960, {0, 0, 1280, 960, false}},
        {1280, 1024, {0, 32, 1280, 960, false}},
        {2560, 1440, {320, 0, 1920, 1440, false}},
        // Whole factors that leave some of it: 79% of 1440x1080 and 2880x2160.
        {1920, 1080, {320, 60, 1280, 960, false}},
        {3840, 2160, {640, 120, 2560, 1920, false}},
        // Too little of the rectangle covered by a whole factor: smooth.
        {1366, 768, {171, 0, 1024, 768, true}},
        {1024, 768, {0, 0, 1024, 768, true}},
        {800, 600, {0, 0, 800, 600, true}},
        {1600, 900, {200, 0, 1200, 900, true}},
        {1920, 1200, {160, 0, 1600, 1200, true}},
        {1280, 720, {160, 0, 960, 720, true}},
        {2560, 1600, {320, 80, 1920, 1440, false}},
        // The threshold: 1x covers 75.5% of 736x552 but 74.8% of 740x555.
        {736, 552, {48, 36, 640, 480, false}},
        {740, 555, {0, 0, 740, 555, true}},
        // Odd sizes centre with the odd pixel on the right and at the bottom.
        {1921, 1081, {320, 60, 1280, 960, false}},
        {1367, 769, {171, 0, 1024, 768, true}},
        // Smaller than the picture, or another shape: smooth, shrunk.
        {480, 640, {0, 140, 480, 360, true}},
        {639, 480, {1, 1, 636, 477, true}},
        {100, 50, {18, 1, 64, 48, true}},
        {1280, 2000, {0, 520, 1280, 960, false}},
        // Nothing to draw on.
        {3, 2, {0, 0, 0, 0, false}},
        {0, 480, {0, 0, 0, 0, false}},
        {640, -1, {0, 0, 0, 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenWidth << "x" << c.screenHeight);
        const PicturePlacement p = placePicture(c.screenWidth, c.screenHeight, frameWidth, frameHeight);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
        EXPECT_EQ(p.smooth, c.expected.smooth);
    }
    EXPECT_EQ(placePicture(640, 480, 0, 480).width, 0);
}

// Over every screen size in steps of 7 pixels: the picture stays on the
// screen and keeps its shape, a sharp picture is a whole factor, and a
// smooth one is chosen only where that factor covers too little.
TEST(PicturePlacement, EverySizeKeepsTheShapeAndNeverScalesSharplyByAFraction) {
    for (int32_t w = 1; w <= 4000; w += 7) {
        for (int32_t h = 1; h <= 2400; h += 7) {
            const PicturePlacement p = placePicture(w, h, frameWidth, frameHeight);
            if (p.width == 0) {
                ASSERT_TRUE(w < 4 || h < 3) << w << "x" << h;
                continue;
            }
            ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x + p.width <= w && p.y + p.height <= h) << w << "x" << h;
            ASSERT_EQ(p.width * 3, p.height * 4) << w << "x" << h;
            ASSERT_LE(w - p.width - 2 * p.x, 1);
            ASSERT_LE(h - p.height - 2 * p.y, 1);
            const int32_t factor = std::min(w / frameWidth, h / frameHeight);
            if (!p.smooth) {
                ASSERT_EQ(p.width, factor * frameWidth) << w << "x" << h;
            } else {
                // The smooth picture fills the screen in one direction.
                ASSERT_TRUE(w - p.width < 4 || h - p.height < 3) << w << "x" << h;
                ASSERT_LT(4 * int64_t{factor} * frameWidth * factor * frameHeight,
                          3 * int64_t{p.width} * p.height) << w << "x" << h;
            }
        }
    }
}

TEST(PicturePlacement, AWindowOpensAtTwiceOrTheLargestWholeFactorThatFits) {
    struct Case {
        int32_t desktopWidth, desktopHeight, factor;
    };
    const Case cases[] = {
        {1920, 1080, 2}, {1280, 960, 2}, {3840, 2160, 2}, {1279, 960, 1}, {1366, 768, 1},
        {640, 480, 1},   {320, 240, 1},  {0, 0, 1},       {-5, 480, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowFactor(c.desktopWidth, c.desktopHeight, frameWidth, frameHeight), c.factor)
            << c.desktopWidth << "x" << c.desktopHeight;
    }
}

}  // namespace
