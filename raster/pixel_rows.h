#pragma once
#include <cstdint>

// The inner loops of the drawing: one row of pixels at a time, with exactly
// the per-pixel arithmetic of pixel_math.h. Each has a portable form and, on
// x86-64 (where SSE2 is always there), an SSE2 form that gives the same bits
// (pixel_rows_sse2.h); `raster::rows` names the one the program uses. The
// CMake option LUMEN_PORTABLE_PIXELS builds the program with the portable
// form. Pixels are 0x00RRGGBB; what is written keeps the top byte 0.
namespace raster::portable {

// One colour and alpha 0..255, made ready once for many rows of the same blend
// (the spans of a triangle, the rows of the band).
struct ColourBlend {
    uint32_t colour;
    int32_t alpha;
};

inline ColourBlend prepareColourBlend(uint32_t colour, int32_t alpha) { return ColourBlend{colour, alpha}; }

// `count` pixels blended with the prepared colour.
void blendPreparedColourRow(uint32_t* pixels, int32_t count, const ColourBlend& blend);

// Columns first up to but excluding end of a row of rowLength >= 4 pixels
// (0 <= first < end <= rowLength) blended with the prepared colour. Other
// columns of the row may be read and written back unchanged.
void blendPreparedColourColumns(uint32_t* row, int32_t rowLength, int32_t first, int32_t end,
                                const ColourBlend& blend);

// `count` pixels blended with one colour at alpha 0..255.
void blendColourRow(uint32_t* pixels, int32_t count, uint32_t colour, int32_t alpha);

// Pixel i gets sourceRow[sourceColumns[i]] added, channel by channel and
// saturating at 255, unless that source pixel equals colourKey: a sprite
// drawn once, its samples gathered as it goes.
void addSampledRow(uint32_t* pixels, int32_t count, const uint32_t* sourceRow, const int32_t* sourceColumns,
                   uint32_t colourKey);

// Pixel i gets source[i] added, channel by channel and saturating at 255,
// unless source[i] equals colourKey.
void addKeyedRow(uint32_t* pixels, int32_t count, const uint32_t* source, uint32_t colourKey);

// Pixel i is blended at alpha 0..255 with the grey source[i], unless that
// grey is 0.
void blendGreyRow(uint32_t* pixels, int32_t count, const unsigned char* source, int32_t alpha);

}  // namespace raster::portable

#if defined(__SSE2__)
#define LUMEN_HAVE_SSE2_PIXELS 1
#include "raster/pixel_rows_sse2.h"
#endif

namespace raster {
#if defined(LUMEN_HAVE_SSE2_PIXELS) && !defined(LUMEN_PORTABLE_PIXELS)
namespace rows = sse2;
#else
namespace rows = portable;
#endif
}  // namespace raster
