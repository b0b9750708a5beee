// Every reference song rendered as xmrender renders it: its row timeline and
// its samples must hash to the committed values, bit for bit.
#include <gtest/gtest.h>

#include <cstdio>

#include "reference_songs.h"
#include "sha256.h"

namespace {

class ReferenceRender : public ReferenceSongTest {};

TEST_P(ReferenceRender, RowsAndSamplesHashToTheirReference) {
    if (!module) return;
    const SongReference& song = GetParam();

    // The timeline as xmrender --rows prints it on standard output.
    Sha256 rows;
    rows.add("order pattern row frame\n");
    PassOptions options;
    options.onRow = [&rows](const RowStart& r) {
        char line[80];
        const int length = std::snprintf(line, sizeof line, "%d %d %d %lld\n", r.order, r.pattern, r.row,
                                         static_cast<long long>(r.frame));
        rows.add(line, static_cast<size_t>(length));
    };
    std::vector<int16_t> frames;
    const PassResult pass = renderOnePass(module.get(), options, frames);
    EXPECT_TRUE(pass.complete);
    EXPECT_EQ(pass.frames, song.frames);

    // The samples as the WAV file holds them: 16-bit little-endian.
    Sha256 audio;
    std::vector<uint8_t> little(2 * frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto v = static_cast<uint16_t>(frames[i]);
        little[2 * i] = static_cast<uint8_t>(v);
        little[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    audio.add(little.data(), little.size());
    EXPECT_EQ(rows.hex(), song.rowsSha256);
    EXPECT_EQ(audio.hex(), song.audioSha256);
}

INSTANTIATE_TEST_SUITE_P(Songs, ReferenceRender, ::testing::ValuesIn(songReferences),
                         referenceSongName);

}  // namespace
