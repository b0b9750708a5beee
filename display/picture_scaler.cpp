/*
 * Enlarges a packed 0x00RRGGBB picture in one of two ways: by repeating each pixel into a square,
 * or with a two-pass linear filter. For the filter, smoothScalePrepare first fills a SmoothScale
 * with each destination column's and row's source index and fixed-point weight, plus a scratch
 * row. scalePictureSmooth then reuses that scale for each picture of those sizes. It weighs two
 * source rows into the scratch row at 1/2048 precision, then two scratch columns, rounding back to
 * 8-bit levels.
 */
#include "display/picture_scaler.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Weights in 1/2048: with two weighings the error stays within 2 x 255/4096
// of a level, so rounding lands within one level of the exact value.
constexpr int32_t weightBits = 11;
constexpr int32_t weightOne = 1 << weightBits;
constexpr int32_t channelCount = 3;
constexpr int32_t channelShifts[channelCount] = {16, 8, 0};

// For destination pixel i of `size` over `sourceSize` source pixels: where
// its centre falls, (i + 0.5) * sourceSize / size - 0.5, as the first source
// pixel (clamped) and the second's weight (0 where the edge is held).
void mapAxis(int32_t sourceSize, int32_t size, int32_t* first, int32_t* weight) {
    // Both sides are doubled so the half-pixel offsets stay whole. For 640 → 1024 at i = 1, the
    // numerator is 3 x 640 − 1024 = 896 and the denominator is 2048. That gives first 0 and weight
    // 896, which is 0.4375 of the way to pixel 1.
    const int64_t denominator = 2 * static_cast<int64_t>(size);
    for (int32_t i = 0; i < size; ++i) {
        const int64_t numerator = (2 * static_cast<int64_t>(i) + 1) * sourceSize - size;
        // Floor division, also for the negative numerators left of the first centre.
        int64_t whole = numerator / denominator;
        // Integer division truncates toward zero. At i = 0 the numerator is −384, which gives 0
        // rem −384, so whole becomes −1 with rest 1664, and the clamp below then holds the edge.
        if (numerator % denominator < 0) --whole;
        const int64_t rest = numerator - whole * denominator;
        auto fraction = static_cast<int32_t>((rest * weightOne + denominator / 2) / denominator);
        if (whole < 0) {
            whole = 0;
            fraction = 0;
        } else if (whole >= sourceSize - 1) {
            whole = sourceSize - 1;
            fraction = 0;
        }
        first[i] = static_cast<int32_t>(whole);
        weight[i] = fraction;
    }
}

template <typename T>
std::unique_ptr<T[]> allocate(int32_t count) {
    // The nothrow form yields null instead of throwing, which smoothScalePrepare checks.
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

}  // namespace

void scalePictureWhole(const uint32_t* source, int32_t width, int32_t height, int32_t factor,
                       uint32_t* destination, int32_t destinationPitch) {
    if (factor < 1) return;
    const size_t rowBytes = static_cast<size_t>(width) * factor * sizeof(uint32_t);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* sourceRow = source + static_cast<size_t>(y) * width;
        // Each destination row takes width x factor pixels, so destinationPitch must be at least
        // that.
        uint32_t* first = destination + static_cast<size_t>(y) * factor * destinationPitch;
        uint32_t* out = first;
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t i = 0; i < factor; ++i) *out++ = sourceRow[x];
        }
        // The first expanded row is built once, then copied into the factor − 1 rows below it.
        for (int32_t copy = 1; copy < factor; ++copy) {
            std::memcpy(first + static_cast<size_t>(copy) * destinationPitch, first, rowBytes);
        }
    }
}

bool smoothScalePrepare(SmoothScale& scale, int32_t sourceWidth, int32_t sourceHeight, int32_t width,
                        int32_t height) {
    // The scale is emptied first, so any failure leaves one that scalePictureSmooth skips.
    scale = SmoothScale{};
    if (sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1) return false;
    // The scale is built in a local, so the caller only ever receives a complete scale. Arrays
    // already allocated are freed with the local on failure.
    SmoothScale prepared;
    prepared.columnFirst = allocate<int32_t>(width);
    prepared.columnWeight = allocate<int32_t>(width);
    prepared.rowFirst = allocate<int32_t>(height);
    prepared.rowWeight = allocate<int32_t>(height);
    // Blended channels reach 255 x 2048, more than a byte, hence three 32-bit slots per source
    // column.
    prepared.blendedRow = allocate<uint32_t>(channelCount * sourceWidth);
    if (!prepared.columnFirst || !prepared.columnWeight || !prepared.rowFirst || !prepared.rowWeight ||
        !prepared.blendedRow) {
        return false;
    }
    mapAxis(sourceWidth, width, prepared.columnFirst.get(), prepared.columnWeight.get());
    mapAxis(sourceHeight, height, prepared.rowFirst.get(), prepared.rowWeight.get());
    prepared.sourceWidth = sourceWidth;
    prepared.sourceHeight = sourceHeight;
    prepared.width = width;
    prepared.height = height;
    scale = std::move(prepared);
    return true;
}

void scalePictureSmooth(SmoothScale& scale, const uint32_t* source, uint32_t* destination,
                        int32_t destinationPitch) {
    if (scale.width < 1 || !scale.blendedRow) return;
    const int32_t sourceWidth = scale.sourceWidth;
    uint32_t* blended = scale.blendedRow.get();
    for (int32_t y = 0; y < scale.height; ++y) {
        // The two source rows weighed into one, each channel in 1/2048 levels.
        const int32_t firstRow = scale.rowFirst[y];
        const auto below = static_cast<uint32_t>(scale.rowWeight[y]);
        const auto above = static_cast<uint32_t>(weightOne) - below;
        // Source rows are read packed, sourceWidth pixels apart.
        const uint32_t* top = source + static_cast<size_t>(firstRow) * sourceWidth;
        // A zero weight reads firstRow alone, so the held last row never touches the row after it.
        const uint32_t* bottom = below > 0 ? top + sourceWidth : top;
        for (int32_t x = 0; x < sourceWidth; ++x) {
            for (int32_t c = 0; c < channelCount; ++c) {
                const uint32_t upper = (top[x] >> channelShifts[c]) & 0xFF;
                const uint32_t lower = (bottom[x] >> channelShifts[c]) & 0xFF;
                blended[x * channelCount + c] = upper * above + lower * below;
            }
        }
        // Then the two columns, rounded back to whole levels.
        uint32_t* out = destination + static_cast<size_t>(y) * destinationPitch;
        // The rounding half of the 2^22 scale that two weighings give.
        constexpr uint32_t half = 1u << (2 * weightBits - 1);
        for (int32_t x = 0; x < scale.width; ++x) {
            const int32_t firstColumn = scale.columnFirst[x];
            const auto right = static_cast<uint32_t>(scale.columnWeight[x]);
            const auto left = static_cast<uint32_t>(weightOne) - right;
            const uint32_t* a = blended + firstColumn * channelCount;
            const uint32_t* b = right > 0 ? a + channelCount : a;
            uint32_t pixel = 0;
            for (int32_t c = 0; c < channelCount; ++c) {
                // The largest sum is 255 x 2^22 + 2^21, which fits in 32 bits and shifts back to
                // at most 255.
                const uint32_t value = (a[c] * left + b[c] * right + half) >> (2 * weightBits);
                pixel |= value << channelShifts[c];
            }
            out[x] = pixel;
        }
    }
}
