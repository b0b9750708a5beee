#include "audio/heard_gap_meter.h"

namespace {

void closeGap(HeardGapMeter& meter, int64_t silence) {
    ++meter.gaps;
    if (silence > 0) meter.silentNanoseconds += silence;
    meter.gapOpen = false;
    meter.silentSince = 0;
}

// Where the silence of the open gap began: when the stream went away, or
// where its time stood still on the origin's line.
int64_t gapStart(const HeardGapMeter& meter) {
    return meter.silentSince != 0 ? meter.silentSince : meter.origin + meter.lastStreamTime;
}

// A stream gone for good is told as its loss, not as a gap.
bool underflowOpen(const HeardGapMeter& meter) { return meter.gapOpen && meter.silentSince == 0; }

}  // namespace

void heardGapMeterSample(HeardGapMeter& meter, int64_t wall, int64_t streamTime, bool playing) {
    meter.lastStreamTime = streamTime;
    if (!playing) return;
    const int64_t origin = wall - streamTime;
    if (meter.gapOpen) {
        if (meter.silentSince != 0) {
            closeGap(meter, origin - meter.silentSince);
        } else if (meter.haveOrigin) {
            closeGap(meter, origin - meter.origin);
        } else {
            closeGap(meter, 0);
        }
    }
    meter.origin = origin;
    meter.haveOrigin = true;
}

void heardGapMeterUnderflow(HeardGapMeter& meter) { meter.gapOpen = true; }

void heardGapMeterLost(HeardGapMeter& meter, int64_t wall) {
    // An underflow already open ran into the loss: its silence began earlier.
    meter.silentSince = meter.gapOpen && meter.haveOrigin ? gapStart(meter) : wall;
    meter.gapOpen = true;
    meter.haveOrigin = false;
    meter.lastStreamTime = 0;
}

void heardGapMeterMoved(HeardGapMeter& meter) {
    // The origin moves with the latency of the new device, not with silence:
    // a gap open across the move is counted but cannot be measured.
    if (meter.gapOpen && meter.silentSince == 0) closeGap(meter, 0);
    meter.haveOrigin = false;
}

uint32_t heardGapMeterGaps(const HeardGapMeter& meter) { return meter.gaps + (underflowOpen(meter) ? 1u : 0u); }

int64_t heardGapMeterSilence(const HeardGapMeter& meter, int64_t now) {
    if (!underflowOpen(meter) || !meter.haveOrigin) return meter.silentNanoseconds;
    const int64_t open = now - gapStart(meter);
    return meter.silentNanoseconds + (open > 0 ? open : 0);
}
