// Plays the real songs of the outside test material, made by other people.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixture.h"
#include "reference_songs.h"

namespace {

// The lengths alone, by the sequencer without mixing: cheap enough for every
// build, the sanitizers' included.
class ReferenceLength : public ::testing::TestWithParam<SongReference> {};

TEST_P(ReferenceLength, OnePassLastsItsFramesOrIsRefusedCleanly) {
    const SongReference& song = GetParam();
    if (!isEmbeddedSong(song) && referenceSongsAbsent()) GTEST_SKIP() << "no test songs at " << referenceSongDir;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readReferenceSong(song, bytes)) << "cannot read " << song.file;
    ModulePtr m = loadBytes(bytes);
    if (song.frames == refusedSong) {
        EXPECT_EQ(m, nullptr);
        EXPECT_GT(std::string(moduleLoadError()).size(), 0u);
        return;
    }
    ASSERT_NE(m, nullptr) << moduleLoadError();
    PassResult pass = timeOnePass(m.get(), PassOptions{});
    EXPECT_TRUE(pass.complete);
    EXPECT_EQ(pass.frames, song.frames);
}

INSTANTIATE_TEST_SUITE_P(Songs, ReferenceLength, ::testing::ValuesIn(songReferences),
                         referenceSongName);

TEST(RealSongs, PackedSamplesLoadSilencedAndPlay) {
    if (referenceSongsAbsent()) GTEST_SKIP() << "no test songs at " << referenceSongDir;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readWholeFile((referenceSongDir + "libxmp_MRHPx-HBTN_LUCiFER.xm").c_str(), bytes));
    ModulePtr m = loadBytes(bytes);
    ASSERT_NE(m, nullptr) << moduleLoadError();
    PassOptions options;
    options.secondsLimit = 30;
    std::vector<int16_t> frames;
    PassResult pass = renderOnePass(m.get(), options, frames);
    EXPECT_GT(pass.frames, 0);
}

// The mixing path on a real song: the rendered pass has the timed length and
// sound in it.
TEST(RealSongs, RendersAPassOfTheTimedLength) {
    if (referenceSongsAbsent()) GTEST_SKIP() << "no test songs at " << referenceSongDir;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readWholeFile((referenceSongDir + "mpttest_Tremor.xm").c_str(), bytes));
    ModulePtr m = loadBytes(bytes);
    ASSERT_NE(m, nullptr) << moduleLoadError();
    std::vector<int16_t> frames;
    PassResult pass = renderOnePass(m.get(), PassOptions{}, frames);
    EXPECT_EQ(pass.frames, 330624);
    EXPECT_EQ(frames.size(), 330624u * 2);
    int peak = 0;
    for (int16_t v : frames) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 1000);
}

}  // namespace
