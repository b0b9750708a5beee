// The picture of one colour per row against the same drawing done pixel by
// pixel: clearing the frame, whole-row spans and the shimmering band.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "raster/play_clock.h"
#include "raster/blit.h"
#include "raster/pixel_ops.h"
#include "raster/row_colours.h"
#include "raster_test_support.h"

namespace {

const float songStart = 0.0f;

// Each case draws the same clear colour, spans and shimmering band twice: pixel by pixel into
// expected, and into a RowColours table that writeRowColours then lays out; the two pictures must
// match pixel for pixel.
TEST(RowColours, GiveThePixelsOfClearingAndDrawingWholeRows) {
    struct Span {
        int32_t y;
        uint32_t colour;
        int32_t alpha;
    };
    struct Case {
        const char* name;
        uint32_t clear;
        std::vector<Span> spans;
        int32_t bandFirst, bandEnd, bandAlpha;
    } cases[] = {
        {"nothing drawn", 0, {}, 0, 0, 32},
        {"the opening's bars and band", 0, {{200, 0xFFFFFF, 128}, {280, 0xFFFFFF, 128}}, 200, 280, 32},
        {"both bars on one row, no band", 0, {{240, 0xFFFFFF, 128}, {240, 0xFFFFFF, 128}}, 240, 240, 32},
        {"edge rows, alpha by its low 8 bits", 0x102030,
         {{0, 0xABCDEF, 255}, {479, 0x123456, 256 + 77}, {5, 0x808080, 0}},
         0, 3, 255},
        {"rows outside the picture left alone", 0x010203, {{-1, 0xFFFFFF, 255}, {480, 0xFFFFFF, 255}}, -50, 600, 1},
        {"a wild band", 0, {}, INT32_MIN, INT32_MAX, 200},
    };
    // Both frames are reused by every case; each case clears expected and fills laid afresh before
    // drawing.
    GuardedFrame expected;
    GuardedFrame laid;
    for (const Case& c : cases) {
        // The clear colour is split into channels for clearFrame: 0x102030 gives red 16, green 32
        // and blue 48.
        clearFrame(expected.pixels, static_cast<int32_t>(c.clear >> 16), static_cast<int32_t>((c.clear >> 8) & 255),
                   static_cast<int32_t>(c.clear & 255));
        RowColours rows;
        clearRowColours(rows, c.clear);
        for (const Span& s : c.spans) {
            // Only the pixel side is kept to the picture's rows; blendRowColour gets rows -1 and
            // 480 as they are, and must leave the picture alone by itself.
            if (s.y >= 0 && s.y < frameHeight) {
                drawSpan(expected.pixels, 0, frameWidth, s.y, static_cast<int32_t>(s.colour >> 16),
                         static_cast<int32_t>((s.colour >> 8) & 255), static_cast<int32_t>(s.colour & 255), s.alpha);
            }
            // Two spans on one row blend one after the other, as the two drawSpan calls do.
            blendRowColour(rows, s.y, s.colour, s.alpha);
        }
        // Both sides read the play time through a clock held at songStart, so their bands use the
        // same greys.
        drawShimmerBand(expected.pixels, heldPlayClock(&songStart), c.bandAlpha, 0, frameWidth, c.bandFirst, c.bandEnd);
        blendShimmerBandRows(rows, heldPlayClock(&songStart), c.bandAlpha, c.bandFirst, c.bandEnd);
        // Any pixel that writeRowColours leaves unwritten keeps this fill and fails the
        // comparison.
        laid.fill(0xDEADBEEF);
        writeRowColours(rows, laid.pixels);
        EXPECT_TRUE(std::equal(laid.pixels, laid.pixels + framePixelCount, expected.pixels)) << c.name;
        EXPECT_TRUE(laid.guardsIntact()) << c.name;
    }
}

}  // namespace
