#pragma once
#include <cstdint>

// The silences a listener hears from an output that tells its own playback
// time (a sound server's stream). Such a clock stands still while the output
// plays silence in place of sound it did not have, so the wall time less the
// stream's time, the moment the stream's first frame would have been heard
// had nothing been missing (its origin), moves on by exactly what was heard
// as silence: the whole of it, however the device rounds it up, and the wait
// for the stream to fill again before it restarts.
// The output says when it ran dry (an underflow); the gap is then measured by
// how far the origin moved from before to after it. A reading can come late
// or be timed wrong on a busy machine, so each side of a gap is the median
// origin of the readings of a second (before it, and after the stream plays
// again). Outside gaps the origin follows the readings, so a device clock
// that drifts slowly from the wall clock is never taken for a gap. A stream
// that went away (its server ended) is silent from then until a new stream's
// first frame is heard.
// Times are nanoseconds of the steady clock.

// The readings of origins kept for a median: a second's worth and more at
// one reading each tenth of a second.
constexpr int32_t heardGapReadings = 16;
// How long the origin is read on each side of a gap.
constexpr int64_t heardGapSettlingNanoseconds = 1'000'000'000;

struct HeardGapMeter {
    // The latest origins read while the stream played steadily, or since it
    // played again after a gap, with when each was read.
    int64_t origins[heardGapReadings] = {};
    int64_t readAt[heardGapReadings] = {};
    int32_t readingCount = 0;
    int32_t nextReading = 0;
    // The stream's time at the last reading, playing or not: where it stands
    // still during a gap.
    int64_t lastStreamTime = 0;
    // A gap is open from the underflow (or loss) until the stream plays again,
    // then settles for a second of readings before it is measured.
    bool gapOpen = false;
    bool settling = false;
    int64_t settleUntil = 0;
    // Where the silence began: the origin before it, or when the stream went
    // away (`lost`); unknown when no reading came before it.
    bool lost = false;
    bool startKnown = false;
    int64_t before = 0;
    uint32_t gaps = 0;
    int64_t silentNanoseconds = 0;
};

// A reading of the stream's time `streamTime` as of `wall`; `playing` when
// the output was passing the stream's sound on (not while it waits to fill).
void heardGapMeterSample(HeardGapMeter& meter, int64_t wall, int64_t streamTime, bool playing);

// The output ran dry.
void heardGapMeterUnderflow(HeardGapMeter& meter);

// The output went away at `wall`; the next stream's times start from 0.
void heardGapMeterLost(HeardGapMeter& meter, int64_t wall);

// The stream moved to another device: its time now counts behind that
// device's latency, and the origin is read afresh.
void heardGapMeterMoved(HeardGapMeter& meter);

// The gaps so far, with the silence of one still open or settling counted up
// to `now`; a stream that went away and has not come back is not among them.
uint32_t heardGapMeterGaps(const HeardGapMeter& meter);
int64_t heardGapMeterSilence(const HeardGapMeter& meter, int64_t now);
