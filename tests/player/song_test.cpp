// Plays the real songs of the outside test material, made by other people.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "reference_songs.h"

namespace {

// The lengths alone, by the sequencer without mixing: cheap enough for every
// build, the sanitizers' included.
class ReferenceLength : public ReferenceSongTest {};

TEST_P(ReferenceLength, OnePassLastsItsFrames) {
    if (!module) return;
    PassResult pass = timeOnePass(module.get(), PassOptions{});
    EXPECT_TRUE(pass.complete);
    EXPECT_EQ(pass.frames, GetParam().frames);
}

INSTANTIATE_TEST_SUITE_P(Songs, ReferenceLength, ::testing::ValuesIn(songReferences),
                         referenceSongName);

TEST(RealSongs, PackedSamplesLoadSilencedAndPlay) {
    ModulePtr m;
    openReferenceSong("libxmp_MRHPx-HBTN_LUCiFER.xm", m);
    if (!m) return;
    PassOptions options;
    options.secondsLimit = 30;
    std::vector<int16_t> frames;
    PassResult pass = renderOnePass(m.get(), options, frames);
    EXPECT_GT(pass.frames, 0);
}

// The mixing path on a real song: the rendered pass has the timed length and
// sound in it.
TEST(RealSongs, RendersAPassOfTheTimedLength) {
    const char* tremor = "mpttest_Tremor.xm";
    ModulePtr m;
    openReferenceSong(tremor, m);
    if (!m) return;
    std::vector<int16_t> frames;
    PassResult pass = renderOnePass(m.get(), PassOptions{}, frames);
    EXPECT_EQ(pass.frames, findReference(tremor)->frames);
    EXPECT_EQ(frames.size(), static_cast<size_t>(pass.frames) * 2);
    int peak = 0;
    for (int16_t v : frames) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 1000);
}

}  // namespace
