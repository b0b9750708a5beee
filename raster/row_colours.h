#pragma once
#include <cstdint>

#include "core/frame_buffer.h"

struct PlayClock;

// A picture in which every row is one colour, kept as those 480 colours while
// drawing that covers whole rows (the bars, the shimmering band) changes it,
// then written into the frame once. It gives the pixels of clearing the frame
// and drawing those rows across it, without blending each pixel of them.
struct RowColours {
    uint32_t colour[frameHeight];
};

// Every row becomes the colour 0x00RRGGBB.
void clearRowColours(RowColours& rows, uint32_t colour);

// What drawSpan from column 0 to 640 does to row y: the row's colour blended
// with `colour` at alpha (low 8 bits). A row outside the picture is left alone.
void blendRowColour(RowColours& rows, int32_t y, uint32_t colour, int32_t alpha);

// What drawShimmerBand over columns 0 to 640 does to the rows from firstRow up
// to but excluding endRow, asking `clock` for the play time once for each row.
void blendShimmerBandRows(RowColours& rows, const PlayClock& clock, int32_t alpha, int32_t firstRow,
                          int32_t endRow);

// Fills every row of the frame with its colour.
void writeRowColours(const RowColours& rows, uint32_t* buffer);
