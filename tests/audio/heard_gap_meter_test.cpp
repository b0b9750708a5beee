// The silences a listener hears, from the samples of a stream's own playback
// time: each case is a short history of an output, and the gaps it must
// report, with their length.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/heard_gap_meter.h"

namespace {

constexpr int64_t ms = 1'000'000;

enum class Event { sample, waiting, underflow, lost, moved };

// One event of an output's history: a sample of the stream's time at a
// wall time (playing, or waiting to fill), or a notice from the output.
struct Step {
    Event event;
    int64_t wall = 0;
    int64_t streamTime = 0;
};

Step playing(int64_t wall, int64_t streamTime) { return {Event::sample, wall, streamTime}; }
Step waiting(int64_t wall, int64_t streamTime) { return {Event::waiting, wall, streamTime}; }
Step underflow() { return {Event::underflow}; }
Step lost(int64_t wall) { return {Event::lost, wall}; }
Step moved() { return {Event::moved}; }

void replay(HeardGapMeter& meter, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        switch (step.event) {
            case Event::sample: heardGapMeterSample(meter, step.wall, step.streamTime, true); break;
            case Event::waiting: heardGapMeterSample(meter, step.wall, step.streamTime, false); break;
            case Event::underflow: heardGapMeterUnderflow(meter); break;
            case Event::lost: heardGapMeterLost(meter, step.wall); break;
            case Event::moved: heardGapMeterMoved(meter); break;
        }
    }
}

TEST(HeardGapMeter, CountsWhatWasHeardAsSilence) {
    // The stream's first frame is heard at 1000 ms of the wall clock.
    const struct {
        const char* what;
        std::vector<Step> steps;
        int64_t reportAt;
        uint32_t gaps;
        int64_t silence;
    } cases[] = {
        {"steady playing", {playing(1100 * ms, 100 * ms), playing(2100 * ms, 1100 * ms)}, 2200 * ms, 0, 0},
        // A device clock a little slower than the wall clock is no gap.
        {"slow drift", {playing(1100 * ms, 100 * ms), playing(101100 * ms, 99995 * ms)}, 101200 * ms, 0, 0},
        // The server ran dry at 1500 ms of the stream and played 62.5 ms of
        // silence (its whole render step) before the stream went on.
        {"an underflow",
         {playing(2000 * ms, 1000 * ms), underflow(), waiting(2520 * ms, 1500 * ms),
          playing(3062 * ms + 500'000, 2000 * ms)},
         4000 * ms, 1, 62'500'000},
        // Only the silence is counted, however long the meter waits for a
        // sample after the stream played again.
        {"two underflows",
         {playing(1200 * ms, 200 * ms), underflow(), playing(1300 * ms, 290 * ms), underflow(),
          playing(9000 * ms, 7975 * ms)},
         9000 * ms, 2, 25 * ms},
        // Still dry when asked: counted up to then, from where the stream
        // stood still.
        {"an underflow still open",
         {playing(1200 * ms, 200 * ms), underflow(), waiting(1400 * ms, 300 * ms)}, 1450 * ms, 1, 150 * ms},
        // The server went away at 5000 ms; a new stream's first frame was
        // heard at 6500 ms.
        {"lost and back",
         {playing(4900 * ms, 3900 * ms), lost(5000 * ms), waiting(6400 * ms, 0), playing(6600 * ms, 100 * ms)},
         7000 * ms, 1, 1500 * ms},
        // Gone for good: that is a loss, not a gap.
        {"lost for good", {playing(4900 * ms, 3900 * ms), lost(5000 * ms)}, 9000 * ms, 0, 0},
        // Dry since 4500 ms when the server went away: silent from then.
        {"an underflow into a loss",
         {playing(4400 * ms, 3400 * ms), underflow(), waiting(4800 * ms, 3500 * ms), lost(5000 * ms),
          playing(6600 * ms, 100 * ms)},
         7000 * ms, 1, 2000 * ms},
        // A reading timed wrong on a busy machine is one among a second's:
        // the median origin on either side of the gap counts.
        {"readings timed wrong around an underflow",
         {playing(2000 * ms, 1000 * ms), playing(2100 * ms, 1100 * ms), playing(2115 * ms, 1100 * ms), underflow(),
          playing(3120 * ms, 2000 * ms), playing(3094 * ms, 2100 * ms), playing(3300 * ms, 2200 * ms),
          playing(4300 * ms, 3200 * ms)},
         5000 * ms, 1, 100 * ms},
        // The next underflow comes while the one before is still being
        // measured: each gets its own silence.
        {"an underflow while the last settles",
         {playing(2000 * ms, 1000 * ms), underflow(), playing(2300 * ms, 1200 * ms), underflow(),
          playing(2600 * ms, 1450 * ms), playing(4000 * ms, 2850 * ms)},
         5000 * ms, 2, 150 * ms},
        // Moved to a device 150 ms slower: the stream's time steps back by
        // that much, which no one heard as silence.
        {"moved to a slower device",
         {playing(2000 * ms, 1000 * ms), moved(), playing(2200 * ms, 1050 * ms), playing(3200 * ms, 2050 * ms)},
         3300 * ms, 0, 0},
    };
    for (const auto& c : cases) {
        HeardGapMeter meter;
        replay(meter, c.steps);
        EXPECT_EQ(heardGapMeterGaps(meter), c.gaps) << c.what;
        EXPECT_EQ(heardGapMeterSilence(meter, c.reportAt), c.silence) << c.what;
    }
}

}  // namespace
