#pragma once
#include <cstdint>

#include "core/frame_buffer.h"
#include "raster/pixel_rows.h"

namespace raster {

// The blended span of one row of the frame (`row` points at its column 0):
// from the smaller of xa and xb up to but excluding the larger, keeping only
// columns 0..639. Callers with many spans of one colour (a triangle) prepare
// the blend once.
inline void blendSpanOfRow(uint32_t* row, int32_t xa, int32_t xb, const rows::ColourBlend& blend) {
    if (xa > xb) {
        const int32_t t = xa;
        xa = xb;
        xb = t;
    }
    if (xa < 0) xa = 0;
    if (xb > frameWidth) xb = frameWidth;
    if (xa >= xb) return;
    rows::blendPreparedColourColumns(row, frameWidth, xa, xb, blend);
}

}  // namespace raster
