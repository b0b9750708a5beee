// The pace of the flips on a display that does not hold it itself, and the
// frame statistics: on the virtual display, whose flips wait by moving the
// virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/frame_buffer.h"
#include "display/display.h"
#include "display/frame_pacing.h"
#include "display/frame_stats.h"
#include "virtual_display.h"

namespace {

constexpr int64_t millisecond = 1'000'000;
constexpr int64_t period = showFramePeriod;
// An arbitrary start, so that no time is 0.
constexpr int64_t start = 5 * nanosecondsPerSecond;

class FrameTimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("LUMEN_FRAME_STATS");
        displaySession = DisplaySession{};
        virtualDisplayReset();
        virtualProcess.realSleep = false;
        virtualProcess.clockNanoseconds = start;
        virtualProcess.cpuNanoseconds = 0;
        frame.assign(framePixelCount, 0x336699);
    }
    void TearDown() override { unsetenv("LUMEN_FRAME_STATS"); }

    void open(int64_t pacePeriod) {
        virtualDisplay.pacer.period = pacePeriod;
        ASSERT_TRUE(openDisplay("quorbel::lumen", frameWidth, frameHeight));
    }

    // Draws for `work` nanoseconds of the virtual clock, then presents.
    void frameTaking(int64_t work) {
        virtualProcess.clockNanoseconds += work;
        ASSERT_EQ(presentFrame(frame.data()), 1);
    }

    std::vector<uint32_t> frame;
};

// Each row: how long the frames take to draw, and when each flip comes, as
// offsets from the first flip. Quick frames wait for the next deadline; a
// frame late by less than a period keeps the cadence (the next flip comes at
// its old time); a stall longer than that starts the schedule afresh from the
// late flip instead of rushing frames out to catch up.
TEST_F(FrameTimingTest, FlipsKeepTheCadenceAndStartAfreshAfterAStall) {
    struct Case {
        const char* name;
        std::vector<int64_t> work;
        std::vector<int64_t> flips;
    };
    const int64_t ms = millisecond;
    const std::vector<Case> cases = {
        {"quick frames", {0, 5 * ms, 1 * ms, 16 * ms}, {0, period, 2 * period, 3 * period}},
        {"a frame exactly on time", {0, period, 5 * ms}, {0, period, 2 * period}},
        {"late by less than a period", {0, 25 * ms, 5 * ms, 5 * ms}, {0, 25 * ms, 2 * period, 3 * period}},
        {"late by exactly a period", {0, 2 * period, 1 * ms}, {0, 2 * period, 3 * period}},
        {"a stall", {0, 100 * ms, 5 * ms, 20 * ms}, {0, 100 * ms, 100 * ms + period, 120 * ms + period}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        open(period);
        for (int64_t work : c.work) {
            frameTaking(work);
        }
        ASSERT_EQ(virtualDisplay.flipTimes.size(), c.flips.size());
        const int64_t first = virtualDisplay.flipTimes[0];
        for (size_t i = 0; i < c.flips.size(); ++i) {
            EXPECT_EQ(virtualDisplay.flipTimes[i] - first, c.flips[i]) << "flip " << i;
        }
    }
}

TEST_F(FrameTimingTest, WithoutAPeriodEveryFlipGoesAtOnce) {
    open(0);
    frameTaking(1 * millisecond);
    frameTaking(2 * millisecond);
    EXPECT_EQ(virtualDisplay.flipTimes, (std::vector<int64_t>{start + 1 * millisecond, start + 3 * millisecond}));
}

// A frame drawn now is seen from the flip that presents it for one refresh;
// the show draws what is heard in the middle of that time. Each row: the
// pacer's period, the drawing before the question, and the delay answered.
TEST_F(FrameTimingTest, TheNextFramesMidpointLiesHalfARefreshAfterItsFlip) {
    struct Case {
        const char* name;
        int64_t pacePeriod;
        int64_t fixedPeriod;  // displayShowFramesFor
        std::vector<int64_t> work;  // frames presented first, each after this much drawing
        int64_t drawing;            // then this much, and the question
        int64_t delay;
    };
    const int64_t ms = millisecond;
    const std::vector<Case> cases = {
        {"first frame: flips at once", period, 0, {}, 0, period / 2},
        {"quick frame: waits for its deadline", period, 0, {0}, 4 * ms, period - 4 * ms + period / 2},
        {"late frame: flips at once", period, 0, {0}, 20 * ms, period / 2},
        {"frames shown for a fixed time: half of it", period, 10 * ms, {0, 3 * ms}, 1 * ms, 5 * ms},
        {"no pacer, no fixed time: at once", 0, 0, {0}, 1 * ms, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        displayShowFramesFor(c.fixedPeriod);
        open(c.pacePeriod);
        for (int64_t work : c.work) frameTaking(work);
        virtualProcess.clockNanoseconds += c.drawing;
        EXPECT_EQ(displayNextFrameMidpointDelay(), c.delay);
        displayShowFramesFor(0);
    }
}

TEST(FrameStatsTest, NearestRankPercentiles) {
    std::vector<int64_t> hundred;
    for (int64_t v = 1; v <= 100; ++v) {
        hundred.push_back(v);
    }
    std::vector<int64_t> twoHundred;
    for (int64_t v = 1; v <= 200; ++v) {
        twoHundred.push_back(v);
    }
    struct Case {
        std::vector<int64_t> values;
        int percent;
        int64_t expected;
    };
    const Case cases[] = {
        {{}, 50, 0},
        {{7}, 50, 7},
        {{7}, 99, 7},
        {{3, 9}, 50, 3},
        {{3, 9}, 51, 9},
        {{1, 2, 3}, 50, 2},
        {hundred, 50, 50},
        {hundred, 99, 99},
        {hundred, 100, 100},
        {twoHundred, 99, 198},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearestRankPercentile(c.values, c.percent), c.expected)
            << c.values.size() << " values, percentile " << c.percent;
    }
}

TEST(FrameStatsTest, SummarizesIntervalsLateFramesAndCpu) {
    // 101 flips: 98 intervals of 16.7 ms, one of exactly 20 ms (not late),
    // one just over it and one stall of 50 ms; given unsorted.
    std::vector<int64_t> flips = {0};
    const int64_t regular = 16'700'000;
    for (int i = 0; i < 98; ++i) {
        flips.push_back(flips.back() + regular);
        if (i == 10) flips.push_back(flips.back() + lateFrameInterval);
        if (i == 20) flips.push_back(flips.back() + 50 * millisecond);
        if (i == 30) flips.push_back(flips.back() + lateFrameInterval + 1);
    }
    ASSERT_EQ(flips.size(), 102u);
    const FrameStatsSummary s = summarizeFrames(flips, 300 * millisecond, 2 * nanosecondsPerSecond);
    EXPECT_EQ(s.frames, 102u);
    EXPECT_EQ(s.minInterval, regular);
    EXPECT_EQ(s.medianInterval, regular);
    EXPECT_EQ(s.p99Interval, lateFrameInterval + 1) << "the second highest of 101 intervals";
    EXPECT_EQ(s.maxInterval, 50 * millisecond);
    EXPECT_EQ(s.lateFrames, 2u);
    EXPECT_EQ(s.cpuPerSecond, 150 * millisecond);

    for (const std::vector<int64_t>& few : {std::vector<int64_t>{}, std::vector<int64_t>{42}}) {
        const FrameStatsSummary none = summarizeFrames(few, 0, 0);
        EXPECT_EQ(none.frames, few.size());
        EXPECT_EQ(none.minInterval, 0);
        EXPECT_EQ(none.maxInterval, 0);
        EXPECT_EQ(none.lateFrames, 0u);
        EXPECT_EQ(none.cpuPerSecond, 0);
    }
}

TEST(FrameStatsTest, FormatsOneLineLikeTheOtherStatistics) {
    const FrameStatsSummary summary{6001, 16'060'000, 16'700'000, 17'200'000, 19'000'000, 3, 61'200'000};
    char line[256];
    formatFrameStats(summary, line, sizeof line);
    EXPECT_STREQ(line,
                 "lumen: 6001 frames, flip interval min 16.1 ms, median 16.7 ms, p99 17.2 ms, max 19.0 ms, "
                 "3 late (over 20 ms), CPU 61 ms per second\n");
}

// The variable switches the line on; closing the display (as the end of the
// show and Escape both do) writes it once, with the CPU time over the time
// the display was open.
TEST_F(FrameTimingTest, TheLineComesOnceAtCloseOnlyWhenAskedFor) {
    for (const char* value : std::vector<const char*>{"1", nullptr, "0"}) {
        SCOPED_TRACE(value ? value : "unset");
        SetUp();
        if (value) setenv("LUMEN_FRAME_STATS", value, 1);
        open(period);
        for (int i = 0; i < 60; ++i) {
            virtualProcess.cpuNanoseconds += 1 * millisecond;
            frameTaking(2 * millisecond);
        }
        testing::internal::CaptureStderr();
        closeDisplay();
        closeDisplay();
        const std::string written = testing::internal::GetCapturedStderr();
        if (value && std::string(value) == "1") {
            // 60 flips a period apart, the first at once; 59 periods and the
            // first frame's 2 ms with the display open, and 60 ms of CPU.
            EXPECT_EQ(written,
                      "lumen: 60 frames, flip interval min 16.7 ms, median 16.7 ms, p99 16.7 ms, max 16.7 ms, "
                      "0 late (over 20 ms), CPU 61 ms per second\n");
        } else {
            EXPECT_EQ(written, "");
        }
    }
}

}  // namespace
