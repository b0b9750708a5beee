// The device's side of the sound ring on the SDL edge: what it takes and
// skips goes round the ring's end, lap after lap, and is counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/ring_reader.h"

namespace {

constexpr uint32_t ringBytes = 64;  // 16 frames

struct SmallRing {
    uint8_t bytes[ringBytes];
    RingReader reader;
    uint64_t position = 0;  // bytes taken or skipped so far

    SmallRing() {
        for (uint32_t i = 0; i < ringBytes; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
        ringReaderReset(reader);
        ringReaderStart(reader, bytes, ringBytes);
    }
};

// Takes `count` bytes and checks them against the ring read round from where
// the reader stood. Fails at once (no further take) when the cursor is
// off: a reader that does not wrap would run past the ring on the next one.
void takeAndCheck(SmallRing& ring, uint32_t count) {
    std::vector<uint8_t> out(count);
    const uint64_t from = ring.position;
    ringReaderTake(ring.reader, out.data(), count);
    ring.position += count;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(out[i], ring.bytes[(from + i) % ringBytes])
            << "byte " << i << " of " << count << " taken from ring byte " << from % ringBytes;
    }
    ASSERT_EQ(ring.reader.cursor, ring.position % ringBytes)
        << "cursor after taking " << count << " bytes from ring byte " << from % ringBytes << " of a " << ringBytes
        << "-byte ring";
    ASSERT_EQ(ring.reader.taken.load(), ring.position);
}

void skipAndCheck(SmallRing& ring, uint64_t count) {
    const uint64_t from = ring.position;
    ringReaderSkip(ring.reader, count);
    ring.position += count;
    ASSERT_EQ(ring.reader.cursor, ring.position % ringBytes)
        << "cursor after skipping " << count << " bytes from ring byte " << from % ringBytes << " of a " << ringBytes
        << "-byte ring";
    ASSERT_EQ(ring.reader.taken.load(), ring.position);
}

// Takes of any size: up to the end exactly, across it, of several laps.
TEST(RingReader, TakesGoRoundTheRingsEnd) {
    SmallRing ring;
    for (uint32_t count : {16u, 48u, 8u, 4u, 60u, 200u, 64u, 4u}) {
        SCOPED_TRACE(count);
        ASSERT_NO_FATAL_FAILURE(takeAndCheck(ring, count));
    }
    EXPECT_EQ(ring.reader.underruns.load(), 0u);
}

// Skips of any size, up to the end exactly, a whole number of laps and more,
// and a frame taken after each carries on from where the skip left the
// cursor. (One frame, which never crosses the end: takes across it are the
// test above's, and would not end on a reader that does not wrap.)
TEST(RingReader, SkipsGoRoundTheRingsEndAndTakesFollowOn) {
    SmallRing ring;
    ASSERT_NO_FATAL_FAILURE(takeAndCheck(ring, 8));
    for (uint64_t count : {uint64_t{56}, uint64_t{12}, uint64_t{ringBytes}, uint64_t{3 * ringBytes + 20},
                           uint64_t{1} << 33}) {
        SCOPED_TRACE(count);
        ASSERT_NO_FATAL_FAILURE(skipAndCheck(ring, count));
        ASSERT_NO_FATAL_FAILURE(takeAndCheck(ring, 4));
    }
    EXPECT_EQ(ring.reader.underruns.load(), 0u);
}

// Before the ring is given: silence, and nothing counted.
TEST(RingReader, BeforeTheRingSilenceAndNothingCounted) {
    RingReader reader;
    ringReaderReset(reader);
    std::vector<uint8_t> out(16, 0xEE);
    ringReaderTake(reader, out.data(), 16);
    ringReaderSkip(reader, 16);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(reader.taken.load(), 0u);
    EXPECT_EQ(reader.cursor, 0u);
}

}  // namespace
