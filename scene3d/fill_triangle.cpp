// Flat triangle filler: the three edges are stepped row by row in 16.16 fixed
// point, and each row is one span between the short edge (top to middle, then
// middle to bottom) and the long edge (top to bottom).
#include "core/frame_buffer.h"
#include "raster/pixel_math.h"
#include "raster/pixel_rows.h"
#include "raster/span.h"
#include "scene3d/mesh.h"

namespace {

struct Corner {
    int32_t x;
    int32_t y;
};

void orderPair(Corner& first, Corner& second) {
    if (first.y > second.y) {
        Corner swapped = first;
        first = second;
        second = swapped;
    }
}

// An edge's x on successive rows. Rather than walking every row from the
// edge's first (which could be millions of rows for a wild triangle), it
// starts at a later row with the x that walking would have reached: the
// slope added n times with 32-bit wrap-around is the same as n times the
// slope, wrapped.
struct EdgeStep {
    // The edge from `from` to `to` (to.y > from.y) at row `row`.
    EdgeStep(Corner from, Corner to, int32_t row) {
        // A 32-bit division truncating toward zero; the difference is taken
        // in 64 bits so extreme corners cannot overflow it.
        slope = static_cast<uint32_t>((static_cast<int64_t>(to.x) - from.x) /
                                      (static_cast<int64_t>(to.y) - from.y));
        x = static_cast<uint32_t>(from.x) +
            static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(row) - from.y) * slope);
    }

    // Arithmetic shift: rounds toward minus infinity.
    int32_t column() const { return static_cast<int32_t>(x) >> 16; }
    void next() { x += slope; }

    uint32_t x;
    uint32_t slope;
};

}  // namespace

void fillTriangle(uint32_t* frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t red, int32_t green, int32_t blue, int32_t alpha) {
    // A blend at opacity 0 changes no pixel: nothing to step or draw.
    if ((alpha & 255) == 0) return;
    Corner top{x0, y0};
    Corner middle{x1, y1};
    Corner bottom{x2, y2};
    orderPair(top, middle);
    orderPair(top, bottom);
    orderPair(middle, bottom);

    // The rows from the top corner down to the row above the bottom corner,
    // kept on screen; the bottom row is not drawn.
    int32_t y = top.y < 0 ? 0 : top.y;
    const int32_t last = bottom.y > frameHeight ? frameHeight : bottom.y;
    if (y >= last) return;

    // Every row is the span drawSpan would blend; the colour is made ready once.
    const raster::rows::ColourBlend blend = raster::rows::prepareColourBlend(raster::packColour(red, green, blue), alpha & 255);
    EdgeStep longEdge(top, bottom, y);
    uint32_t* row = frame + static_cast<int64_t>(y) * frameWidth;
    // The short edge runs from the top corner to the middle one, then on to
    // the bottom one; an edge on a single row has no rows of its own.
    const Corner shortEdges[2][2] = {{top, middle}, {middle, bottom}};
    for (const auto& [from, to] : shortEdges) {
        const int32_t end = to.y < last ? to.y : last;
        if (y >= end) continue;
        EdgeStep shortEdge(from, to, y);
        for (; y < end; ++y, row += frameWidth) {
            raster::blendSpanOfRow(row, shortEdge.column(), longEdge.column(), blend);
            shortEdge.next();
            longEdge.next();
        }
    }
}
