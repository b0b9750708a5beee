/*
 * Fills, single pixels, spans and lines on the frame of 0x00RRGGBB pixels. Whole-frame fills go
 * through fillBytes. A single pixel whose index falls outside the frame is dropped. Spans and
 * one-row lines hand whole runs to the row blends. Lines take 16.16 fixed-point end points, which
 * drawTriangleOutline builds from whole pixels before drawing three edges.
 */
#include "raster/pixel_ops.h"

#include <cstddef>
#include <cstring>

#include "core/frame_buffer.h"
#include "raster/pixel_math.h"
#include "raster/pixel_rows.h"
#include "raster/span.h"

namespace {

using raster::addInto;
using raster::blendInto;
using raster::indexInFrame;
using raster::packColour;

// Whole part of a 16.16 value; the arithmetic shift floors, so -32768 (minus half a pixel) gives
// -1.
inline int32_t floorShift16(int64_t value) { return static_cast<int32_t>(value >> 16); }

}  // namespace

void fillBytes(void* destination, uint32_t pattern, int32_t byteCount) {
    if (byteCount <= 0) return;
    // Four equal bytes, black above all: the C library's fill is the fastest.
    if (pattern == (pattern & 255u) * 0x01010101u) {
        std::memset(destination, static_cast<int>(pattern & 255u), static_cast<size_t>(byteCount));
        return;
    }
    // Otherwise the pattern is copied word by word through memcpy, which needs no 4-byte
    // alignment; the trailing 1 to 3 bytes all take the pattern's low byte.
    auto* bytes = static_cast<unsigned char*>(destination);
    const int32_t words = byteCount >> 2;
    for (int32_t i = 0; i < words; ++i) std::memcpy(bytes + static_cast<size_t>(i) * 4, &pattern, 4);
    const int32_t rest = byteCount & 3;
    if (rest > 0) std::memset(bytes + static_cast<size_t>(words) * 4, static_cast<int>(pattern & 255u), static_cast<size_t>(rest));
}

void clearFrame(uint32_t* buffer, int32_t red, int32_t green, int32_t blue) {
    // With each channel in 0..255 the top byte is 0, so only black passes fillBytes's
    // four-equal-bytes test; (16, 16, 16) gives 0x00101010 and is written word by word.
    const uint32_t pattern = (static_cast<uint32_t>(red) << 16) + (static_cast<uint32_t>(green) << 8) +
                             static_cast<uint32_t>(blue);
    fillBytes(buffer, pattern, framePixelCount * 4);
}

void blendPixel(int32_t x, int32_t y, uint32_t* buffer, int32_t red, int32_t green, int32_t blue,
                int32_t alpha) {
    int64_t index;
    if (!indexInFrame(x, y, index)) return;
    blendInto(buffer + index, red, green, blue, alpha & 255);
}

void addPixel(int32_t x, int32_t y, uint32_t* buffer, int32_t red, int32_t green, int32_t blue) {
    int64_t index;
    if (!indexInFrame(x, y, index)) return;
    addInto(buffer + index, red, green, blue);
}

void drawSpan(uint32_t* buffer, int32_t xa, int32_t xb, int32_t y, int32_t red, int32_t green,
              int32_t blue, int32_t alpha) {
    // The row is the caller's; a row wholly outside the picture draws nothing.
    int64_t index;
    // Column 0 of row y tests the row alone; the span's columns are left to blendSpanOfRow.
    if (!indexInFrame(0, y, index)) return;
    raster::blendSpanOfRow(buffer + index, xa, xb,
                           raster::rows::prepareColourBlend(packColour(red, green, blue), alpha & 255));
}

void drawLine(uint32_t* buffer, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t red,
              int32_t green, int32_t blue, int32_t alpha) {
    // Differences in 64 bits: end points far apart must not overflow.
    const int64_t dx = x1 > x0 ? int64_t{x1} - x0 : int64_t{x0} - x1;
    const int64_t dy = y1 > y0 ? int64_t{y1} - y0 : int64_t{y0} - y1;
    if (dx > dy) {
        if (x0 > x1) {
            int32_t t = x0; x0 = x1; x1 = t;
            t = y0; y0 = y1; y1 = t;
        }
        // One pixel per whole column of the major axis, from the lower end, with the far end left
        // out. From (0,0) to (4,2) in pixels: count 4, step 32768 (half a row per column), rows 0,
        // 0, 1, 1.
        const int64_t count = dx >> 16;
        const int64_t step = ((int64_t{y1} - y0) * 65536) / dx;
        int32_t column = floorShift16(x0);
        int64_t row = y0;
        // A line that stays on one row (the bars) is one run of pixels when
        // all of it lies inside the picture.
        const int64_t first = static_cast<int64_t>(floorShift16(row)) * frameWidth + column;
        // The run may cross a row's end, as indexInFrame allows; only that it stays inside the
        // buffer is checked.
        if (step == 0 && first >= 0 && first + count <= framePixelCount) {
            raster::rows::blendColourRow(buffer + first, static_cast<int32_t>(count), packColour(red, green, blue),
                                         alpha & 255);
            return;
        }
        for (int64_t i = 0; i < count; ++i) {
            blendPixel(column, floorShift16(row), buffer, red, green, blue, alpha);
            row += step;
            ++column;
        }
    } else {
        if (y0 > y1) {
            int32_t t = x0; x0 = x1; x1 = t;
            t = y0; y0 = y1; y1 = t;
        }
        const int64_t count = dy >> 16;
        // A line with dx and dy both 0 draws nothing, as count is 0; the test keeps the division
        // defined.
        const int64_t step = dy == 0 ? 0 : ((int64_t{x1} - x0) * 65536) / dy;
        int32_t row = floorShift16(y0);
        int64_t column = x0;
        for (int64_t i = 0; i < count; ++i) {
            blendPixel(floorShift16(column), row, buffer, red, green, blue, alpha);
            column += step;
            ++row;
        }
    }
}

void drawTriangleOutline(uint32_t* buffer, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         int32_t x2, int32_t y2, int32_t red, int32_t green, int32_t blue,
                         int32_t alpha) {
    // Shifted as unsigned, so a negative pixel coordinate becomes its 16.16 value without a signed
    // left shift.
    const auto fixed = [](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 16); };
    drawLine(buffer, fixed(x0), fixed(y0), fixed(x1), fixed(y1), red, green, blue, alpha);
    drawLine(buffer, fixed(x1), fixed(y1), fixed(x2), fixed(y2), red, green, blue, alpha);
    drawLine(buffer, fixed(x2), fixed(y2), fixed(x0), fixed(y0), red, green, blue, alpha);
}
