// Both forms of the row kernels, the portable one and the SSE2 one, against
// the blend and the saturating add written out per channel, on rows of every
// length around the width of a register and with the top byte of the
// destination set, which every written pixel must clear.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "raster/pixel_rows.h"

namespace {

struct Form {
    const char* name;
    decltype(&raster::portable::blendColourRow) blendColourRow;
    decltype(&raster::portable::addSampledRow) addSampledRow;
    decltype(&raster::portable::addKeyedRow) addKeyedRow;
    decltype(&raster::portable::blendGreyRow) blendGreyRow;
};

const std::vector<Form>& forms() {
    static const std::vector<Form> all = {
        {"portable", raster::portable::blendColourRow, raster::portable::addSampledRow, raster::portable::addKeyedRow,
         raster::portable::blendGreyRow},
#if defined(LUMEN_HAVE_SSE2_PIXELS)
        {"sse2", raster::sse2::blendColourRow, raster::sse2::addSampledRow, raster::sse2::addKeyedRow,
         raster::sse2::blendGreyRow},
#endif
    };
    return all;
}

uint32_t channelOf(uint32_t pixel, int shift) { return (pixel >> shift) & 255u; }

uint32_t perChannel(uint32_t d, uint32_t s, uint32_t (*f)(int32_t, int32_t)) {
    return f(channelOf(d, 16), channelOf(s, 16)) << 16 | f(channelOf(d, 8), channelOf(s, 8)) << 8 |
           f(channelOf(d, 0), channelOf(s, 0));
}

int32_t alphaInUse = 0;

uint32_t blendExpected(uint32_t d, uint32_t s) {
    return perChannel(d, s, [](int32_t dc, int32_t sc) {
        return static_cast<uint32_t>(dc + (((sc - dc) * alphaInUse) >> 8));
    });
}

uint32_t addExpected(uint32_t d, uint32_t s) {
    return perChannel(d, s, [](int32_t dc, int32_t sc) { return static_cast<uint32_t>(dc + sc > 255 ? 255 : dc + sc); });
}

std::vector<uint32_t> randomPixels(std::mt19937& random, int32_t count) {
    std::vector<uint32_t> pixels(static_cast<size_t>(count));
    for (uint32_t& p : pixels) p = static_cast<uint32_t>(random());
    return pixels;
}

const int32_t lengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 16, 17, 639, 640};
const int32_t alphas[] = {0, 1, 2, 127, 128, 129, 254, 255};

TEST(PixelRows, BlendOneColourOntoARow) {
    std::mt19937 random(7);
    for (const Form& form : forms()) {
        for (const int32_t count : lengths) {
            for (const int32_t alpha : alphas) {
                const uint32_t colour = static_cast<uint32_t>(random()) & 0x00FFFFFF;
                std::vector<uint32_t> row = randomPixels(random, count + 1);
                const std::vector<uint32_t> before = row;
                form.blendColourRow(row.data(), count, colour, alpha);
                alphaInUse = alpha;
                for (int32_t i = 0; i < count; ++i)
                    ASSERT_EQ(row[i], blendExpected(before[i], colour))
                        << form.name << " count " << count << " alpha " << alpha << " pixel " << i;
                EXPECT_EQ(row[count], before[count]) << form.name << ": wrote past the row";
            }
        }
        // The arithmetic shift stops one short: white over black at full alpha.
        std::vector<uint32_t> black(9, 0);
        form.blendColourRow(black.data(), 9, 0xFFFFFF, 255);
        EXPECT_EQ(black, std::vector<uint32_t>(9, 0xFEFEFE)) << form.name;
    }
}

// Every span of columns of short rows, each form with its own prepared
// blend: the columns in the span blended, every other column as it was.
template <typename Prepare, typename Blend>
void checkColumnSpans(const char* name, Prepare prepare, Blend blendColumns) {
    std::mt19937 random(5);
    for (const int32_t alpha : alphas) {
        const uint32_t colour = static_cast<uint32_t>(random()) & 0x00FFFFFF;
        const auto prepared = prepare(colour, alpha);
        alphaInUse = alpha;
        for (int32_t length = 4; length <= 13; ++length) {
            for (int32_t first = 0; first < length; ++first) {
                for (int32_t end = first + 1; end <= length; ++end) {
                    const std::vector<uint32_t> before = randomPixels(random, length);
                    std::vector<uint32_t> row = before;
                    blendColumns(row.data(), length, first, end, prepared);
                    for (int32_t x = 0; x < length; ++x) {
                        const uint32_t expected = x >= first && x < end ? blendExpected(before[x], colour) : before[x];
                        ASSERT_EQ(row[x], expected) << name << " row " << length << " columns " << first << ".." << end
                                                    << " alpha " << alpha << " column " << x;
                    }
                }
            }
        }
    }
}

TEST(PixelRows, BlendPreparedColourOverColumnsOfARow) {
    checkColumnSpans("portable", raster::portable::prepareColourBlend, raster::portable::blendPreparedColourColumns);
#if defined(LUMEN_HAVE_SSE2_PIXELS)
    checkColumnSpans("sse2", raster::sse2::prepareColourBlend, raster::sse2::blendPreparedColourColumns);
#endif
}

// The sampling form gathers its pixels through a column table, the other
// reads a row laid out in order; both against the add written out.
TEST(PixelRows, AddPixelsSaturatingAndSkipTheColourKey) {
    std::mt19937 random(11);
    // Every third source pixel is the key; the others are random, with the
    // top byte set and channels near 255.
    std::vector<uint32_t> source = randomPixels(random, 64);
    const uint32_t key = 0x00102030;
    for (size_t i = 0; i < source.size(); i += 3) source[i] = key;
    for (const Form& form : forms()) {
        for (const int32_t count : lengths) {
            std::vector<int32_t> columns(static_cast<size_t>(count));
            for (int32_t& c : columns) c = static_cast<int32_t>(random() % source.size());
            std::vector<uint32_t> sampled(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) sampled[i] = source[columns[i]];
            const std::vector<uint32_t> before = randomPixels(random, count + 1);
            std::vector<uint32_t> row = before;
            std::vector<uint32_t> inOrder = before;
            form.addSampledRow(row.data(), count, source.data(), columns.data(), key);
            form.addKeyedRow(inOrder.data(), count, sampled.data(), key);
            for (int32_t i = 0; i < count; ++i) {
                ASSERT_EQ(row[i], sampled[i] == key ? before[i] : addExpected(before[i], sampled[i]))
                    << form.name << " count " << count << " pixel " << i;
            }
            EXPECT_EQ(inOrder, row) << form.name << " count " << count << ": the row read in order";
            EXPECT_EQ(row[count], before[count]) << form.name << ": wrote past the row";
        }
    }
}

TEST(PixelRows, BlendGreysAndSkipGreyZero) {
    std::mt19937 random(13);
    for (const Form& form : forms()) {
        for (const int32_t count : lengths) {
            for (const int32_t alpha : alphas) {
                // The greys start one byte into their memory: rows of an image
                // begin anywhere.
                std::vector<unsigned char> memory(static_cast<size_t>(count) + 1);
                for (unsigned char& g : memory) g = static_cast<unsigned char>(random() % 4 == 0 ? 0 : random());
                if (count > 1) memory[2] = 255;
                const unsigned char* source = memory.data() + 1;
                const std::vector<uint32_t> before = randomPixels(random, count + 1);
                std::vector<uint32_t> row = before;
                form.blendGreyRow(row.data(), count, source, alpha);
                alphaInUse = alpha;
                for (int32_t i = 0; i < count; ++i) {
                    const uint32_t g = source[i];
                    ASSERT_EQ(row[i], g == 0 ? before[i] : blendExpected(before[i], g * 0x010101u))
                        << form.name << " count " << count << " alpha " << alpha << " pixel " << i;
                }
                EXPECT_EQ(row[count], before[count]) << form.name << ": wrote past the row";
            }
        }
    }
}

}  // namespace
