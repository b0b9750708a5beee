#include "frame_hash.h"

#include <cstdio>

namespace {

constexpr uint64_t multiplier = 0x9E3779B97F4A7C15u;
constexpr int laneCount = 4;

inline uint64_t rotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

// One word into a lane: the multiply spreads each bit upwards, the rotation
// brings the high bits back down for the next word.
inline uint64_t step(uint64_t lane, uint64_t word) { return rotateLeft((lane ^ word) * multiplier, 29); }

// Every bit of the input reaches every bit of the result.
inline uint64_t finish(uint64_t value) {
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDu;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53u;
    return value ^ (value >> 33);
}

}  // namespace

uint64_t hashFrame(const uint32_t* pixels, size_t count) {
    // Independent lanes, so that a whole show of frames hashes in a fraction
    // of the time it takes to draw it.
    uint64_t lanes[laneCount] = {1, 2, 3, 4};
    size_t i = 0;
    for (; i + 2 * laneCount <= count; i += 2 * laneCount) {
        for (int lane = 0; lane < laneCount; ++lane) {
            const uint32_t* pair = pixels + i + 2 * lane;
            lanes[lane] = step(lanes[lane], pair[0] | static_cast<uint64_t>(pair[1]) << 32);
        }
    }
    for (; i < count; ++i) lanes[0] = step(lanes[0], pixels[i]);
    uint64_t result = count;
    for (const uint64_t lane : lanes) result = step(result, finish(lane));
    return finish(result);
}

uint64_t addFrameHash(uint64_t sequence, uint64_t frame) { return finish(step(sequence, frame)); }

void formatFrameHashLine(char (&line)[frameHashLineSize], uint64_t index, uint64_t hash, int32_t order, int32_t row) {
    std::snprintf(line, sizeof line, "%06llu %016llx %03d:%03d\n", static_cast<unsigned long long>(index),
                  static_cast<unsigned long long>(hash), static_cast<int>(order), static_cast<int>(row));
}

void formatSequenceHashLine(char (&line)[frameHashLineSize], uint64_t sequence) {
    std::snprintf(line, sizeof line, "all %016llx\n", static_cast<unsigned long long>(sequence));
}
