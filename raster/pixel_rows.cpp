/*
 * Plain-loop forms of the row operations that the blits and spans call. Each walks count pixels
 * from its start and blends a prepared colour, adds colour-keyed samples, or blends grey bytes in
 * which 0 stays transparent.
 */
#include "raster/pixel_rows.h"

#include "raster/pixel_math.h"

namespace raster {

namespace {

inline int32_t channel(uint32_t pixel, int shift) { return static_cast<int32_t>((pixel >> shift) & 255u); }

inline void blendColour(uint32_t* pixel, uint32_t colour, int32_t alpha) {
    blendInto(pixel, channel(colour, 16), channel(colour, 8), channel(colour, 0), alpha);
}

// A sample equal to the key adds nothing; any other sample adds channel by channel, each sum held
// at 255.
inline void addSample(uint32_t* pixel, uint32_t sample, uint32_t colourKey) {
    if (sample != colourKey) addInto(pixel, channel(sample, 16), channel(sample, 8), channel(sample, 0));
}

inline void blendGreySample(uint32_t* pixel, int32_t grey, int32_t alpha) {
    if (grey != 0) blendInto(pixel, grey, grey, grey, alpha);
}

}  // namespace

namespace portable {

void blendPreparedColourRow(uint32_t* pixels, int32_t count, const ColourBlend& blend) {
    for (int32_t i = 0; i < count; ++i) blendColour(pixels + i, blend.colour, blend.alpha);
}

// rowLength goes unused; columns first..end-1 are blended as one run, and nothing here clips them
// to the row.
void blendPreparedColourColumns(uint32_t* row, int32_t /*rowLength*/, int32_t first, int32_t end,
                                const ColourBlend& blend) {
    blendPreparedColourRow(row + first, end - first, blend);
}

void blendColourRow(uint32_t* pixels, int32_t count, uint32_t colour, int32_t alpha) {
    // The blend is prepared once per call, not once per pixel.
    blendPreparedColourRow(pixels, count, prepareColourBlend(colour, alpha));
}

void addSampledRow(uint32_t* pixels, int32_t count, const uint32_t* sourceRow, const int32_t* sourceColumns,
                   uint32_t colourKey) {
    for (int32_t i = 0; i < count; ++i) addSample(pixels + i, sourceRow[sourceColumns[i]], colourKey);
}

void addKeyedRow(uint32_t* pixels, int32_t count, const uint32_t* source, uint32_t colourKey) {
    for (int32_t i = 0; i < count; ++i) addSample(pixels + i, source[i], colourKey);
}

void blendGreyRow(uint32_t* pixels, int32_t count, const unsigned char* source, int32_t alpha) {
    for (int32_t i = 0; i < count; ++i) blendGreySample(pixels + i, source[i], alpha);
}

}  // namespace portable

}  // namespace raster
