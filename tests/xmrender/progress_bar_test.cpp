// The tools' progress bar fills in proportion to the whole, once: a song of
// 4:59 used to fill it at 3:15 and start it again, empty, at 3:20.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "progress_bar.h"

namespace {

// Forty marks fill the whole bar, so each mark stands for one fortieth of the song.
constexpr int width = 40;
constexpr int64_t rate = 44100;

TEST(ProgressBar, FillsOnceInProportionToTheWhole) {
    // 4:59 is 299 seconds, which at 44100 frames a second is 13,185,900 frames.
    const int64_t song = (4 * 60 + 59) * rate;
    struct Case {
        int64_t seconds;
        int marks;
    };
    // The expected marks are the proportion rounded down: 195 s of 299 gives 40 × 195 / 299 ≈
    // 26.09, so 26; 200 s gives ≈ 26.76, still 26; 298 s gives ≈ 39.87, so 39.
    for (const Case c : {Case{0, 0}, Case{195, 26}, Case{200, 26}, Case{225, 30}, Case{298, 39}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(progressMarks(c.seconds * rate, song, width), c.marks);
    }
    EXPECT_EQ(progressMarks(song, song, width), width);
    int previous = 0;
    // Walks the song one second at a time. The marks must never drop, and must stay below full
    // until the last frame.
    for (int64_t frames = 0; frames < song; frames += rate) {
        const int marks = progressMarks(frames, song, width);
        ASSERT_GE(marks, previous) << "the bar went back at " << frames / rate << " s";
        ASSERT_LT(marks, width) << "the bar was full at " << frames / rate << " s, before the end";
        previous = marks;
    }
}

TEST(ProgressBar, AnUnknownWholeOrAnOverrunStaysWithinTheBar) {
    EXPECT_EQ(progressMarks(1000, 0, width), 0);
    EXPECT_EQ(progressMarks(-5, 100, width), 0);
    EXPECT_EQ(progressMarks(150, 100, width), width);
    char bar[width + 1];
    drawProgressBar(50, 100, bar, width);
    EXPECT_EQ(std::string(bar), std::string(20, '#') + std::string(20, '.'));
}

}  // namespace
