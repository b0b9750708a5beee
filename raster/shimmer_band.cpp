#include <array>
#include <cmath>

#include "core/frame_buffer.h"
#include "raster/blit.h"
#include "raster/pixel_math.h"
#include "raster/pixel_ops.h"
#include "raster/play_clock.h"
#include "raster/row_colours.h"

namespace {

// cos(y) of every row, the same in every frame, worked out once.
const std::array<double, frameHeight>& rowCosines() {
    static const std::array<double, frameHeight> table = [] {
        std::array<double, frameHeight> cosines{};
        for (int32_t y = 0; y < frameHeight; ++y) cosines[y] = std::cos(static_cast<double>(y));
        return cosines;
    }();
    return table;
}

// Row y's grey at play time t: a ripple down the rows that moves with the song.
int32_t shimmerGrey(int32_t y, double t) {
    const double q = static_cast<double>(y / 20);
    return static_cast<int32_t>((std::sin(rowCosines()[y] * (t * 10.0) + q) + 1.0) * 127.0);
}

// The band's rows kept inside the picture: rows outside it would draw
// nothing, and skipping them keeps a wild range from looping for billions of rows.
void keepInPicture(int32_t& firstRow, int32_t& endRow) {
    if (firstRow < 0) firstRow = 0;
    if (endRow > frameHeight) endRow = frameHeight;
}

}  // namespace

void drawShimmerBand(uint32_t* buffer, const PlayClock& clock, int32_t alpha, int32_t xa, int32_t xb, int32_t firstRow,
                     int32_t endRow) {
    keepInPicture(firstRow, endRow);
    for (int32_t y = firstRow; y < endRow; ++y) {
        // Asked once per row: the mixing thread moves the clock meanwhile.
        const int32_t v = shimmerGrey(y, playClockSeconds(clock));
        drawSpan(buffer, xa, xb, y, v, v, v, alpha);
    }
}

void blendShimmerBandRows(RowColours& rows, const PlayClock& clock, int32_t alpha, int32_t firstRow,
                          int32_t endRow) {
    keepInPicture(firstRow, endRow);
    for (int32_t y = firstRow; y < endRow; ++y) {
        const int32_t v = shimmerGrey(y, playClockSeconds(clock));
        blendRowColour(rows, y, raster::packColour(v, v, v), alpha);
    }
}
