#pragma once
// The SSE2 form of the row kernels of pixel_rows.h, inline so that a short
// span costs no call. Included by pixel_rows.h where SSE2 is there.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace raster {

namespace sse2 {

namespace detail {

constexpr int32_t lanes = 4;  // pixels in one 128-bit register

// The blend d + ((s - d) * a >> 8) with the arithmetic shift is the same as
// (d * (256 - a) + s * a) >> 8, whose terms are never negative and never
// exceed 255 * 256: it fits 16-bit lanes exactly. The top byte of each pixel
// gets the factor 0 and a source of 0, so it comes out 0 as the per-pixel
// blend writes it. Two pixels widened to 16 bits a channel at a time, the
// source already multiplied by alpha.
inline __m128i blendHalf(__m128i destination16, __m128i keep, __m128i sourceTimesAlpha) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(destination16, keep), sourceTimesAlpha), 8);
}

struct Blend {
    explicit Blend(int32_t opacity)
        : keep(_mm_set_epi16(0, keepOf(opacity), keepOf(opacity), keepOf(opacity), 0, keepOf(opacity),
                             keepOf(opacity), keepOf(opacity))),
          alpha(_mm_set1_epi16(static_cast<int16_t>(opacity))) {}

    static int16_t keepOf(int32_t opacity) { return static_cast<int16_t>(256 - opacity); }

    __m128i half(__m128i destination16, __m128i sourceTimesAlpha) const {
        return blendHalf(destination16, keep, sourceTimesAlpha);
    }

    __m128i keep;
    __m128i alpha;
};

inline __m128i low16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i high16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

// Where `unchanged` is all ones, the destination as it was; elsewhere `changed`.
inline __m128i select(__m128i unchanged, __m128i destination, __m128i changed) {
    return _mm_or_si128(_mm_and_si128(unchanged, destination), _mm_andnot_si128(unchanged, changed));
}

// The first `count` (1 to 3) pixels; the other lanes are 0.
inline __m128i loadPart(const uint32_t* pixels, int32_t count) {
    if (count == 1) return _mm_cvtsi32_si128(static_cast<int32_t>(pixels[0]));
    const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels));
    if (count == 2) return two;
    return _mm_unpacklo_epi64(two, _mm_cvtsi32_si128(static_cast<int32_t>(pixels[2])));
}

inline void storePart(uint32_t* pixels, int32_t count, __m128i v) {
    if (count == 1) {
        pixels[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels), v);
    if (count == 3) pixels[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
}

// Runs `pixelsFrom(destination, first)` over the row four pixels at a time,
// the last one to three pixels through the same arithmetic.
template <typename Pixels>
inline void eachFour(uint32_t* row, int32_t count, const Pixels& pixelsFrom) {
    int32_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), pixelsFrom(d, i));
    }
    if (i < count) storePart(row + i, count - i, pixelsFrom(loadPart(row + i, count - i), i));
}

// Four grey bytes (the first in the lowest byte), one in the low byte of each lane.
inline __m128i greys(int32_t bytes) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
}

// Four samples of a source row (fewer near the end of the row, the rest 0).
inline __m128i gather(const uint32_t* sourceRow, const int32_t* columns, int32_t available) {
    if (available >= lanes) {
        return _mm_set_epi32(static_cast<int32_t>(sourceRow[columns[3]]), static_cast<int32_t>(sourceRow[columns[2]]),
                             static_cast<int32_t>(sourceRow[columns[1]]), static_cast<int32_t>(sourceRow[columns[0]]));
    }
    // Built in registers: a store and a wider load of it would stall.
    const auto second = available > 1 ? static_cast<int32_t>(sourceRow[columns[1]]) : 0;
    const auto third = available > 2 ? static_cast<int32_t>(sourceRow[columns[2]]) : 0;
    return _mm_set_epi32(0, third, second, static_cast<int32_t>(sourceRow[columns[0]]));
}

// Four pixels plus their samples, saturating, where the sample is not the key.
inline __m128i addKeyed(__m128i destination, __m128i source, __m128i key) {
    const __m128i sum = _mm_and_si128(_mm_adds_epu8(destination, source), _mm_set1_epi32(0x00FFFFFF));
    return select(_mm_cmpeq_epi32(source, key), destination, sum);
}

}  // namespace detail


// The blend's factors for one colour and alpha, worked out once for many rows.
struct ColourBlend {
    __m128i keep;              // 256 - alpha in the colour lanes, 0 in the top byte's
    __m128i sourceTimesAlpha;  // the colour's channels times alpha, two pixels' worth
};

inline ColourBlend prepareColourBlend(uint32_t colour, int32_t alpha) {
    using namespace detail;
    const Blend blend(alpha);
    return ColourBlend{blend.keep, _mm_mullo_epi16(low16(_mm_set1_epi32(static_cast<int32_t>(colour & 0x00FFFFFF))),
                                                   blend.alpha)};
}

inline __m128i blendPrepared(__m128i destination, const ColourBlend& blend) {
    using namespace detail;
    return _mm_packus_epi16(blendHalf(low16(destination), blend.keep, blend.sourceTimesAlpha),
                            blendHalf(high16(destination), blend.keep, blend.sourceTimesAlpha));
}

inline void blendPreparedColourRow(uint32_t* pixels, int32_t count, const ColourBlend& blend) {
    detail::eachFour(pixels, count, [&](__m128i d, int32_t) { return blendPrepared(d, blend); });
}

inline void blendPreparedColourColumns(uint32_t* row, int32_t rowLength, int32_t first, int32_t end,
                                       const ColourBlend& blend) {
    using namespace detail;
    int32_t x = first;
    for (; x + lanes <= end; x += lanes) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), blendPrepared(d, blend));
    }
    if (x == end) return;
    // The last one to three columns: four pixels of the row from x (or the
    // row's last four), of which only the columns from x to end change; the
    // others are written back as they are. No branch on how many there are,
    // which short spans would mispredict, and the four start where the
    // stores before them ended, so that the load does not wait for them.
    const int32_t start = x + lanes <= rowLength ? x : rowLength - lanes;
    const __m128i column = _mm_add_epi32(_mm_set1_epi32(start), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i outside =
        _mm_or_si128(_mm_cmplt_epi32(column, _mm_set1_epi32(x)), _mm_cmpgt_epi32(column, _mm_set1_epi32(end - 1)));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + start));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + start), select(outside, d, blendPrepared(d, blend)));
}

inline void blendColourRow(uint32_t* pixels, int32_t count, uint32_t colour, int32_t alpha) {
    blendPreparedColourRow(pixels, count, prepareColourBlend(colour, alpha));
}

inline void addSampledRow(uint32_t* pixels, int32_t count, const uint32_t* sourceRow, const int32_t* sourceColumns,
                          uint32_t colourKey) {
    using namespace detail;
    const __m128i key = _mm_set1_epi32(static_cast<int32_t>(colourKey));
    eachFour(pixels, count, [&](__m128i d, int32_t first) {
        return addKeyed(d, gather(sourceRow, sourceColumns + first, count - first), key);
    });
}

inline void addKeyedRow(uint32_t* pixels, int32_t count, const uint32_t* source, uint32_t colourKey) {
    using namespace detail;
    const __m128i key = _mm_set1_epi32(static_cast<int32_t>(colourKey));
    eachFour(pixels, count, [&](__m128i d, int32_t first) {
        const int32_t available = count - first;
        const __m128i s = available >= lanes ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + first))
                                             : loadPart(source + first, available);
        return addKeyed(d, s, key);
    });
}

inline void blendGreyRow(uint32_t* pixels, int32_t count, const unsigned char* source, int32_t alpha) {
    using namespace detail;
    const Blend blend(alpha);
    const auto blendGreys = [&](__m128i d, __m128i g) {
        const __m128i grey = _mm_or_si128(g, _mm_or_si128(_mm_slli_epi32(g, 8), _mm_slli_epi32(g, 16)));
        const __m128i blended =
            _mm_packus_epi16(blend.half(low16(d), _mm_mullo_epi16(low16(grey), blend.alpha)),
                             blend.half(high16(d), _mm_mullo_epi16(high16(grey), blend.alpha)));
        return select(_mm_cmpeq_epi32(g, _mm_setzero_si128()), d, blended);
    };
    int32_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        // Images and glyphs are largely transparent: four zero greys change nothing.
        int32_t bytes = 0;
        std::memcpy(&bytes, source + i, sizeof bytes);
        if (bytes == 0) continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), blendGreys(d, greys(bytes)));
    }
    if (i < count) {
        int32_t bytes = 0;
        for (int32_t j = 0; i + j < count; ++j) bytes |= static_cast<int32_t>(source[i + j]) << (8 * j);
        storePart(pixels + i, count - i, blendGreys(loadPart(pixels + i, count - i), greys(bytes)));
    }
}

}  // namespace sse2


}  // namespace raster
