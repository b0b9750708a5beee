#include "raster/blit.h"

#include <algorithm>

#include "core/frame_buffer.h"
#include "raster/pixel_rows.h"

namespace {

// The part [first, end) of 0..count-1 whose positions origin + i lie in
// [low, high). Accumulators restart from i * step, which is what adding the
// step i times gives, so clipping first changes no sample.
struct Range {
    int64_t first;
    int64_t end;
};

Range clipRange(int64_t origin, int64_t count, int64_t low, int64_t high) {
    Range r{0, count};
    if (origin + r.first < low) r.first = low - origin;
    if (origin + r.end > high) r.end = high - origin;
    if (r.end < r.first) r.end = r.first;
    return r;
}

// The source column each destination column of `columns` samples: the same
// for every row, so it is worked out once per blit.
struct SourceColumns {
    SourceColumns(const Range& columns, int64_t step)
        : count(static_cast<int32_t>(columns.end - columns.first)), consecutive(step == 65536) {
        int64_t u = columns.first * step;
        for (int32_t i = 0; i < count; ++i, u += step) index[i] = static_cast<int32_t>(u >> 16);
    }

    // A source row as the destination row reads it, one sample per column:
    // the row itself where the columns follow one another (an image at its
    // own width), else its samples gathered into `sampled`.
    template <typename Pixel>
    const Pixel* read(const Pixel* sourceRow, Pixel* sampled) const {
        if (consecutive) return sourceRow + index[0];
        for (int32_t i = 0; i < count; ++i) sampled[i] = sourceRow[index[i]];
        return sampled;
    }

    int32_t count;
    bool consecutive;
    int32_t index[frameWidth];
};

}  // namespace

void unpackGlowSprite(uint32_t* table) {
    const unsigned char* source = glowSpriteSource;
    for (int32_t i = 0; i < glowSpriteSize * glowSpriteSize; ++i, source += 3) {
        table[i] = (static_cast<uint32_t>(source[0]) << 16) + (static_cast<uint32_t>(source[1]) << 8) +
                   static_cast<uint32_t>(source[2]);
    }
}

void blitGreyImage(uint32_t* buffer, const unsigned char* image, int32_t centreX, int32_t centreY,
                   int32_t sourceWidth, int32_t sourceHeight, int32_t destinationWidth,
                   int32_t destinationHeight, int32_t alpha) {
    // Sizes that are not positive would divide by zero or read before the image.
    if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0)
        return;
    alpha &= 255;
    if (alpha == 0) return;  // a blend at opacity 0 changes nothing
    const int64_t left = int64_t{centreX} - (destinationWidth >> 1);
    const int64_t top = int64_t{centreY} - (destinationHeight >> 1);
    const int64_t stepX = (int64_t{sourceWidth} * 65536) / destinationWidth;
    const int64_t stepY = (int64_t{sourceHeight} * 65536) / destinationHeight;
    const Range rows = clipRange(top, destinationHeight, 0, frameHeight);
    const Range columns = clipRange(left, destinationWidth, 0, frameWidth);
    if (columns.first >= columns.end) return;
    const SourceColumns sourceColumns(columns, stepX);
    unsigned char sampled[frameWidth];
    int64_t v = rows.first * stepY;
    for (int64_t i = rows.first; i < rows.end; ++i, v += stepY) {
        const unsigned char* sourceRow = sourceColumns.read(image + (v >> 16) * sourceWidth, sampled);
        uint32_t* destination = buffer + (top + i) * frameWidth + left + columns.first;
        raster::rows::blendGreyRow(destination, sourceColumns.count, sourceRow, alpha);
    }
}

namespace {

// The rows of the picture a sprite of `height` rows from `top` may touch:
// the caller's window kept inside the picture.
Range spriteRows(int64_t top, int32_t height, int32_t firstRow, int32_t endRow) {
    const int64_t low = firstRow > 0 ? firstRow : 0;
    const int64_t high = endRow < frameHeight ? endRow : frameHeight;
    if (low >= high) return Range{0, 0};
    return clipRange(top, height, low, high);
}

}  // namespace

void blitSpriteAdditive(uint32_t* buffer, const uint32_t* sprite, int32_t centreX, int32_t centreY,
                        int32_t width, int32_t height, uint32_t colourKey, int32_t firstRow,
                        int32_t endRow) {
    if (width <= 0 || height <= 0) return;
    const int64_t left = int64_t{centreX} - (width >> 1);
    const int64_t top = int64_t{centreY} - (height >> 1);
    const int64_t stepX = int64_t{glowSpriteSize * 65536} / width;
    const int64_t stepY = int64_t{glowSpriteSize * 65536} / height;
    const Range rows = spriteRows(top, height, firstRow, endRow);
    if (rows.first >= rows.end) return;
    const Range columns = clipRange(left, width, 0, frameWidth);
    if (columns.first >= columns.end) return;
    // Gathered as it goes: for the small sprites of the particles this is
    // cheaper than laying each row's samples out first.
    const SourceColumns sourceColumns(columns, stepX);
    int64_t v = rows.first * stepY;
    for (int64_t i = rows.first; i < rows.end; ++i, v += stepY) {
        const uint32_t* sourceRow = sprite + (v >> 16) * glowSpriteSize;
        uint32_t* destination = buffer + (top + i) * frameWidth + left + columns.first;
        raster::rows::addSampledRow(destination, sourceColumns.count, sourceRow, sourceColumns.index, colourKey);
    }
}

bool scaleSprite(ScaledSprite& scaled, const uint32_t* sprite, int32_t width, int32_t height,
                 uint32_t colourKey) {
    if (width <= 0 || height <= 0 || width > glowSpriteSize || height > glowSpriteSize) return false;
    scaled.width = width;
    scaled.height = height;
    scaled.colourKey = colourKey;
    const int32_t stepX = glowSpriteSize * 65536 / width;
    const int32_t stepY = glowSpriteSize * 65536 / height;
    int32_t v = 0;
    for (int32_t i = 0; i < height; ++i, v += stepY) {
        const uint32_t* sourceRow = sprite + (v >> 16) * glowSpriteSize;
        uint32_t* row = scaled.pixels + i * glowSpriteSize;
        int32_t first = width;
        int32_t end = 0;
        int32_t u = 0;
        for (int32_t j = 0; j < width; ++j, u += stepX) {
            row[j] = sourceRow[u >> 16];
            if (row[j] != colourKey) {
                if (first > j) first = j;
                end = j + 1;
            }
        }
        scaled.firstColumn[i] = first < end ? first : 0;
        scaled.endColumn[i] = end;
    }
    return true;
}

void blitScaledSpriteAdditive(uint32_t* buffer, const ScaledSprite& scaled, int32_t centreX, int32_t centreY,
                              int32_t firstRow, int32_t endRow) {
    const int64_t left = int64_t{centreX} - (scaled.width >> 1);
    const int64_t top = int64_t{centreY} - (scaled.height >> 1);
    const Range rows = spriteRows(top, scaled.height, firstRow, endRow);
    const Range columns = clipRange(left, scaled.width, 0, frameWidth);
    for (int64_t i = rows.first; i < rows.end; ++i) {
        const int64_t first = std::max<int64_t>(columns.first, scaled.firstColumn[i]);
        const int64_t end = std::min<int64_t>(columns.end, scaled.endColumn[i]);
        if (first >= end) continue;
        raster::rows::addKeyedRow(buffer + (top + i) * frameWidth + left + first, static_cast<int32_t>(end - first),
                                  scaled.pixels + i * glowSpriteSize + first, scaled.colourKey);
    }
}
