/*
 * Keeps one colour per frame row: clearRowColours sets them all, blendRowColour blends one row as
 * a full-width span would, and writeRowColours copies them into the frame at the end, merging runs
 * of equal neighbouring rows.
 */
#include "raster/row_colours.h"

#include <algorithm>
#include <iterator>

#include "raster/pixel_math.h"
#include "raster/pixel_ops.h"

void clearRowColours(RowColours& rows, uint32_t colour) {
    std::fill(std::begin(rows.colour), std::end(rows.colour), colour);
}

void blendRowColour(RowColours& rows, int32_t y, uint32_t colour, int32_t alpha) {
    if (y < 0 || y >= frameHeight) return;
    // The alpha is cut to its low 8 bits and the colour split into its three channel bytes, as
    // blendInto takes them.
    raster::blendInto(&rows.colour[y], static_cast<int32_t>((colour >> 16) & 255u),
                      static_cast<int32_t>((colour >> 8) & 255u), static_cast<int32_t>(colour & 255u), alpha & 255);
}

void writeRowColours(const RowColours& rows, uint32_t* buffer) {
    // Neighbouring rows of one colour (the black above and below the bars)
    // are one fill.
    int32_t y = 0;
    while (y < frameHeight) {
        int32_t end = y + 1;
        while (end < frameHeight && rows.colour[end] == rows.colour[y]) ++end;
        // Rows y to end - 1 share one colour, so they take one fill: if rows 0 to 39 match, that
        // is 40 * frameWidth pixels, passed as four bytes each.
        fillBytes(buffer + static_cast<int64_t>(y) * frameWidth, rows.colour[y], (end - y) * frameWidth * 4);
        y = end;
    }
}
