// The WAV writer's thread: whatever the sizes of the pieces appended, the
// file holds them all in order; a failed write is reported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wav_background.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t headerBytes = 44;

// Reads the file back as little-endian 16-bit values that follow the 44-byte header. A trailing
// odd byte is dropped.
std::vector<int16_t> soundOfFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<int16_t> values;
    for (size_t at = headerBytes; at + 1 < bytes.size(); at += 2) {
        const auto low = static_cast<uint8_t>(bytes[at]);
        const auto high = static_cast<uint8_t>(bytes[at + 1]);
        // The bytes are promoted to int before the shift; the cast back to int16_t turns, say,
        // 0xFF 0xFF into -1.
        values.push_back(static_cast<int16_t>(low | high << 8));
    }
    return values;
}

// chunkValues and chunkCount go straight to wavBackgroundStart, so each case sets the writer's own
// chunk layout against its pieces.
struct AppendCase {
    const char* what;
    size_t chunkValues;
    size_t chunkCount;
    std::vector<size_t> pieces;  // values per append
    // Each piece made where wavBackgroundRoom points, when it has room for
    // it, as the tool makes its blocks; appended from elsewhere when not.
    bool madeInPlace = false;
};

TEST(WavBackground, EveryValueArrivesInOrder) {
    const AppendCase cases[] = {
        {"pieces smaller than a chunk, the last chunk part-filled", 8, 2, {3, 3, 3, 3, 3}},
        {"pieces of exactly one chunk", 8, 2, {8, 8, 8}},
        {"one piece larger than all the chunks together", 4, 2, {50}},
        {"empty pieces among others", 6, 3, {0, 5, 0, 11, 0}},
        {"a single chunk, used over and over", 5, 1, {7, 3, 9, 1}},
        {"nothing at all", 8, 2, {}},
        {"chunks of the size the tool uses, pieces of its blocks", wavBackgroundChunkValues, wavBackgroundChunkCount,
         std::vector<size_t>(200, 1768)},
        {"pieces made in place, some not fitting the chunk's rest", 8, 2, {3, 3, 3, 3, 8, 0, 5}, true},
        {"blocks made in place in the tool's chunks", wavBackgroundChunkValues, wavBackgroundChunkCount,
         std::vector<size_t>(200, 1768), true},
    };
    // The process id keeps concurrent runs apart. One path is reused by each case in turn.
    const fs::path path = fs::temp_directory_path() / ("wav-background-" + std::to_string(getpid()) + ".wav");
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.what);
        WavWriter wav;
        ASSERT_TRUE(wavOpen(wav, path.c_str(), 44100));
        WavBackground background;
        wavBackgroundStart(background, wav, c.chunkValues, c.chunkCount);
        std::vector<int16_t> expected;
        for (const size_t count : c.pieces) {
            std::vector<int16_t> piece;
            // Each value is seven times its position in the whole stream, so a lost, repeated or
            // reordered value shows as a mismatch. In the first case the second piece starts at 3
            // × 7 = 21.
            for (size_t i = 0; i < count; ++i) piece.push_back(static_cast<int16_t>(expected.size() * 7 + i * 7));
            // A null from wavBackgroundRoom means there is no room for this piece, and the piece
            // is then appended from its own vector.
            int16_t* place = c.madeInPlace ? wavBackgroundRoom(background, count) : nullptr;
            if (place) std::copy(piece.begin(), piece.end(), place);
            ASSERT_TRUE(wavBackgroundAppend(background, place ? place : piece.data(), piece.size()));
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        // Both finishing the background and closing the writer must succeed before the file is
        // compared.
        ASSERT_TRUE(wavBackgroundFinish(background));
        ASSERT_TRUE(wavClose(wav));
        EXPECT_EQ(soundOfFile(path), expected);
    }
    fs::remove(path);
}

TEST(WavBackground, AFailedWriteStopsTheAppendsAndIsReported) {
    WavWriter wav;
    // /dev/full can be opened, but every write to it fails with ENOSPC.
    ASSERT_TRUE(wavOpen(wav, "/dev/full", 44100));
    WavBackground background;
    wavBackgroundStart(background, wav);
    const std::vector<int16_t> block(1768, 1000);
    bool refused = false;
    // Far more than the chunks and the output's buffer hold.
    for (int i = 0; i < 1000 && !refused; ++i) refused = !wavBackgroundAppend(background, block.data(), block.size());
    // The loop stops at the first refused append, after at most 1000 blocks of 1768 values.
    EXPECT_TRUE(refused);
    EXPECT_FALSE(wavBackgroundFinish(background));
    EXPECT_FALSE(wavClose(wav));
    // The writer keeps the errno of the write that failed.
    EXPECT_EQ(wav.error, ENOSPC);
}

}  // namespace
