// The picture enlarged for an edge that copies pixels without scaling: a
// whole factor gives even squares, the smooth filter the linear weighing the
// screen tests check a screenshot against.
#include "display/picture_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Gives a fixed pseudo-random picture of 24-bit pixels with the top byte 0, the same pixels for
// the same size, so that neighbouring pixels differ and a misplaced sample shows.
std::vector<uint32_t> patterned(int32_t width, int32_t height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    uint32_t value = 12345;
    for (uint32_t& pixel : pixels) {
        // A linear congruential step; its low bits repeat quickly, so the colour is taken from
        // bits 8 to 31.
        value = value * 1103515245u + 12345u;
        pixel = (value >> 8) & 0x00FFFFFF;
    }
    return pixels;
}

// The 8-bit channel at bit position shift: 0, 8 or 16.
int channel(uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// The exact weighing, in doubles: each centre mapped back, edges held.
uint32_t exactSample(const std::vector<uint32_t>& source, int32_t width, int32_t height, int32_t scaledWidth,
                     int32_t scaledHeight, int32_t x, int32_t y) {
    // The output pixel's centre mapped back to source coordinates, then shifted half a pixel so fx
    // runs between source centres; 640 to 1024 at x = 0 gives 0.3125 - 0.5 = -0.1875, so x0 is -1
    // and ax 0.8125.
    const double fx = (x + 0.5) * width / scaledWidth - 0.5;
    const double fy = (y + 0.5) * height / scaledHeight - 0.5;
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const double ax = fx - x0;
    const double ay = fy - y0;
    // Clamping repeats the edge pixel for samples outside the source, so x0 = -1 above reads
    // column 0 on both sides.
    const auto at = [&](int px, int py) {
        return source[static_cast<size_t>(std::clamp(py, 0, height - 1)) * width + std::clamp(px, 0, width - 1)];
    };
    uint32_t result = 0;
    for (int shift : {0, 8, 16}) {
        const double top = channel(at(x0, y0), shift) * (1 - ax) + channel(at(x0 + 1, y0), shift) * ax;
        const double bottom = channel(at(x0, y0 + 1), shift) * (1 - ax) + channel(at(x0 + 1, y0 + 1), shift) * ax;
        // Each channel is weighed across, then down, and rounded to the nearest level.
        result |= static_cast<uint32_t>(std::lround(top * (1 - ay) + bottom * ay)) << shift;
    }
    return result;
}

TEST(PictureScaler, WholeFactorMakesEvenSquaresAndLeavesThePitchAlone) {
    constexpr int32_t width = 5;
    constexpr int32_t height = 3;
    const std::vector<uint32_t> source = patterned(width, height);
    for (const int32_t factor : {1, 2, 3}) {
        SCOPED_TRACE(factor);
        // Seven pixels past the scaled row, so a write beyond width times factor would change an
        // untouched value.
        const int32_t pitch = width * factor + 7;
        constexpr uint32_t untouched = 0xDEADBEEF;
        std::vector<uint32_t> out(static_cast<size_t>(pitch) * height * factor, untouched);
        scalePictureWhole(source.data(), width, height, factor, out.data(), pitch);
        for (int32_t y = 0; y < height * factor; ++y) {
            for (int32_t x = 0; x < pitch; ++x) {
                // With factor 3, output columns 0 to 2 all repeat source column 0, and rows
                // likewise.
                const uint32_t expected = x < width * factor ? source[(y / factor) * width + x / factor] : untouched;
                ASSERT_EQ(out[static_cast<size_t>(y) * pitch + x], expected) << x << "," << y;
            }
        }
    }
}

TEST(PictureScaler, SmoothIsWithinOneLevelOfTheExactWeighing) {
    struct Case {
        int32_t width, height, scaledWidth, scaledHeight;
    };
    // The show's picture on the smooth screens of the placement table, a
    // window smaller than the picture, and small odd sizes both ways.
    const Case cases[] = {{640, 480, 1024, 768}, {640, 480, 1600, 1200}, {640, 480, 400, 300},
                          {7, 5, 23, 11},        {9, 9, 4, 13},          {1, 1, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.scaledWidth << "x"
                                        << c.scaledHeight);
        const std::vector<uint32_t> source = patterned(c.width, c.height);
        SmoothScale scale;
        // Prepare gives true here for sizes that are all positive; the filled scale is reused for
        // the one call below.
        ASSERT_TRUE(smoothScalePrepare(scale, c.width, c.height, c.scaledWidth, c.scaledHeight));
        const int32_t pitch = c.scaledWidth + 3;
        // The top byte 0xFF marks each pixel before scaling: scaled pixels must clear it, and the
        // pixel just past each row must keep it.
        std::vector<uint32_t> out(static_cast<size_t>(pitch) * c.scaledHeight, 0xFF000000u);
        scalePictureSmooth(scale, source.data(), out.data(), pitch);
        int largest = 0;
        for (int32_t y = 0; y < c.scaledHeight; ++y) {
            for (int32_t x = 0; x < c.scaledWidth; ++x) {
                const uint32_t seen = out[static_cast<size_t>(y) * pitch + x];
                const uint32_t exact = exactSample(source, c.width, c.height, c.scaledWidth, c.scaledHeight, x, y);
                ASSERT_EQ(seen >> 24, 0u);
                for (int shift : {0, 8, 16}) largest = std::max(largest, std::abs(channel(seen, shift) - channel(exact, shift)));
            }
            ASSERT_EQ(out[static_cast<size_t>(y) * pitch + c.scaledWidth], 0xFF000000u) << "past the row";
        }
        // The largest difference over every pixel and channel must stay within one level.
        EXPECT_LE(largest, 1);
    }
}

TEST(PictureScaler, SmoothAtTheSameSizeCopies) {
    const std::vector<uint32_t> source = patterned(64, 48);
    SmoothScale scale;
    ASSERT_TRUE(smoothScalePrepare(scale, 64, 48, 64, 48));
    std::vector<uint32_t> out(source.size());
    // At equal sizes fx equals x exactly, so each weight is zero and the output matches the
    // source.
    scalePictureSmooth(scale, source.data(), out.data(), 64);
    EXPECT_EQ(out, source);
}

TEST(PictureScaler, EmptySizesPrepareNothingAndScaleNothing) {
    SmoothScale scale;
    EXPECT_TRUE(smoothScalePrepare(scale, 4, 4, 8, 8));
    // A failed prepare leaves width at 0, and a scale in that state makes the call below read and
    // write nothing.
    EXPECT_FALSE(smoothScalePrepare(scale, 640, 480, 0, 480));
    EXPECT_EQ(scale.width, 0);
    EXPECT_FALSE(smoothScalePrepare(scale, 0, 480, 640, 480));
    EXPECT_FALSE(smoothScalePrepare(scale, 640, 480, 640, -1));
    uint32_t untouched = 7;
    // The same single pixel serves as source and destination; it stays 7 because nothing is read
    // or written.
    scalePictureSmooth(scale, &untouched, &untouched, 1);
    EXPECT_EQ(untouched, 7u);
}

}  // namespace
