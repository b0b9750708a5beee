#include "audio/heard_gap_meter.h"

#include <algorithm>

namespace {

void forgetReadings(HeardGapMeter& meter) {
    meter.readingCount = 0;
    meter.nextReading = 0;
}

void keepReading(HeardGapMeter& meter, int64_t wall, int64_t origin) {
    meter.origins[meter.nextReading] = origin;
    meter.readAt[meter.nextReading] = wall;
    meter.nextReading = (meter.nextReading + 1) % heardGapReadings;
    if (meter.readingCount < heardGapReadings) ++meter.readingCount;
}

// The median origin of the readings kept, of the last second before the
// newest (of an even count, the lower of the middle two); false with none.
bool medianOrigin(const HeardGapMeter& meter, int64_t& origin) {
    if (meter.readingCount == 0) return false;
    const int32_t newest = (meter.nextReading + heardGapReadings - 1) % heardGapReadings;
    int64_t recent[heardGapReadings];
    int32_t count = 0;
    for (int32_t i = 0; i < meter.readingCount; ++i) {
        if (meter.readAt[newest] - meter.readAt[i] <= heardGapSettlingNanoseconds) recent[count++] = meter.origins[i];
    }
    const int32_t middle = (count - 1) / 2;
    std::nth_element(recent, recent + middle, recent + count);
    origin = recent[middle];
    return true;
}

// The silence of the gap as measured so far: from where it began to the
// median origin read since the stream played again.
int64_t settledSilence(const HeardGapMeter& meter) {
    int64_t after = 0;
    if (!meter.startKnown || !medianOrigin(meter, after)) return 0;
    return after > meter.before ? after - meter.before : 0;
}

void closeGap(HeardGapMeter& meter) {
    ++meter.gaps;
    meter.silentNanoseconds += settledSilence(meter);
    meter.gapOpen = false;
    meter.settling = false;
    meter.lost = false;
}

// A gap opens where the silence began: `start`, when known.
void openGap(HeardGapMeter& meter, bool lost, bool startKnown, int64_t start) {
    if (meter.settling) closeGap(meter);
    meter.gapOpen = true;
    meter.lost = lost;
    meter.startKnown = startKnown;
    meter.before = start;
}

// A stream gone for good is told as its loss, not as a gap.
bool gapCounted(const HeardGapMeter& meter) { return meter.settling || (meter.gapOpen && !meter.lost); }

}  // namespace

void heardGapMeterSample(HeardGapMeter& meter, int64_t wall, int64_t streamTime, bool playing) {
    meter.lastStreamTime = streamTime;
    if (!playing) return;
    if (meter.gapOpen && !meter.settling) {
        meter.settling = true;
        meter.settleUntil = wall + heardGapSettlingNanoseconds;
        forgetReadings(meter);
    }
    keepReading(meter, wall, wall - streamTime);
    if (meter.settling && wall >= meter.settleUntil) closeGap(meter);
}

void heardGapMeterUnderflow(HeardGapMeter& meter) {
    if (meter.gapOpen && !meter.settling) return;
    int64_t origin = 0;
    const bool known = medianOrigin(meter, origin);
    openGap(meter, false, known, origin);
}

void heardGapMeterLost(HeardGapMeter& meter, int64_t wall) {
    // An underflow already open ran into the loss: its silence began where
    // the stream stood still.
    const bool dry = meter.gapOpen && !meter.settling && meter.startKnown;
    openGap(meter, true, true, dry ? meter.before + meter.lastStreamTime : wall);
    forgetReadings(meter);
    meter.lastStreamTime = 0;
}

void heardGapMeterMoved(HeardGapMeter& meter) {
    // The origin moves with the latency of the new device, not with silence:
    // what a gap open across the move had measured stands.
    if (gapCounted(meter)) {
        if (!meter.settling) meter.startKnown = false;
        closeGap(meter);
    }
    forgetReadings(meter);
}

uint32_t heardGapMeterGaps(const HeardGapMeter& meter) { return meter.gaps + (gapCounted(meter) ? 1u : 0u); }

int64_t heardGapMeterSilence(const HeardGapMeter& meter, int64_t now) {
    if (meter.settling) return meter.silentNanoseconds + settledSilence(meter);
    if (!gapCounted(meter) || !meter.startKnown) return meter.silentNanoseconds;
    const int64_t open = now - (meter.before + meter.lastStreamTime);
    return meter.silentNanoseconds + (open > 0 ? open : 0);
}
