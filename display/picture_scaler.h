#pragma once
#include <cstdint>
#include <memory>

// The picture enlarged as placePicture (display/picture_placement.h) says,
// for an edge whose presentation copies pixels without scaling them (the
// Win32 edge's GDI). Pixels are 32-bit 0x00RRGGBB, rows one after another.

// Every source pixel becomes a factor x factor square; the destination's rows
// are `destinationPitch` pixels apart.
void scalePictureWhole(const uint32_t* source, int32_t width, int32_t height, int32_t factor,
                       uint32_t* destination, int32_t destinationPitch);

// A linear filter from one size to another: each destination pixel's centre
// is mapped back into the source, and the four nearest source pixels are
// weighed by their distance to it, the edges held. The weights are worked out
// once per pair of sizes, in fixed point: a pixel lies within one level of
// the exact weighing.
struct SmoothScale {
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t width = 0;  // the destination's size
    int32_t height = 0;
    // For each destination column and row: the first of the two source
    // columns (rows) it weighs, and the second's weight.
    std::unique_ptr<int32_t[]> columnFirst;
    std::unique_ptr<int32_t[]> columnWeight;
    std::unique_ptr<int32_t[]> rowFirst;
    std::unique_ptr<int32_t[]> rowWeight;
    // One source row weighed between two, per channel.
    std::unique_ptr<uint32_t[]> blendedRow;
};

// Works out the weights for the two sizes. False (and an empty scale) when a
// size is not positive or the memory is not there.
bool smoothScalePrepare(SmoothScale& scale, int32_t sourceWidth, int32_t sourceHeight, int32_t width,
                        int32_t height);

// Scales `source` (the prepared source size) into `destination` (the prepared
// size, rows `destinationPitch` pixels apart). Does nothing on an empty scale.
void scalePictureSmooth(SmoothScale& scale, const uint32_t* source, uint32_t* destination,
                        int32_t destinationPitch);
