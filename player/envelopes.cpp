/*
 * Resets a channel's instrument state when a sample starts, then advances the volume and panning
 * envelopes and the auto-vibrato once per call. Envelopes move linearly between points in 16.16
 * fixed point, with a loop jump and a sustain hold that lasts until key off. EnvelopeView binds
 * references to either envelope's channel fields and instrument settings, so one stepping routine
 * serves both. Each step sets the channel's matching update flag.
 */
#include "player/envelopes.h"

#include <cmath>

#include "player/effect_codes.h"
#include "player/float_constant.h"
#include "player/phase_table.h"

void startInstrument(Channel* channel, const Sample* sample) {
    channel->volume = sample->volume;
    channel->panning = sample->panning;
    // The volume envelope starts at 64, full volume, and the panning envelope at 32, midway in
    // 0..64; fadeout starts at 65536.
    channel->volumeEnvelopeValue = 64;
    channel->volumeEnvelopePoint = 0;
    channel->volumeEnvelopeTick = 0;
    channel->volumeEnvelopeStep = 0;
    channel->volumeEnvelopeDone = 0;
    channel->panningEnvelopeValue = 32;
    channel->panningEnvelopePoint = 0;
    channel->panningEnvelopeTick = 0;
    channel->panningEnvelopeStep = 0;
    channel->panningEnvelopeDone = 0;
    channel->keyOff = 0;
    channel->fadeoutVolume = 65536;
    channel->autoVibratoTicks = 0;
    channel->autoVibratoPhase = 0;
    channel->tremorCounter = 0;
    // The vibrato phase restarts unless the waveform-control nibble is keepPhase or above.
    if ((channel->waveformControl & VibratoWaveform::nibble) < VibratoWaveform::keepPhase) channel->vibratoPhase = 0;
    channel->updateFlags |= updateVolume | updatePanning;
}

namespace {
// One envelope's state in a channel and its settings in an instrument.
struct EnvelopeView {
    int32_t& tick;
    int32_t& point;
    int32_t& fixed;
    int32_t& value;
    int32_t& step;
    uint8_t& done;
    const EnvelopePoint* points;
    uint8_t count;
    uint8_t flags;
    uint8_t sustain;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t flag;
};

EnvelopeView viewOf(Channel* c, Envelope which, const Instrument* in) {
    if (which == Envelope::volume) {
        return {c->volumeEnvelopeTick, c->volumeEnvelopePoint, c->volumeEnvelopeFixed, c->volumeEnvelopeValue,
                c->volumeEnvelopeStep, c->volumeEnvelopeDone, in->volumeEnvelope, in->volumePointCount,
                in->volumeEnvelopeFlags, in->volumeSustainPoint, in->volumeLoopStart, in->volumeLoopEnd,
                updateVolume};
    }
    return {c->panningEnvelopeTick, c->panningEnvelopePoint, c->panningEnvelopeFixed, c->panningEnvelopeValue,
            c->panningEnvelopeStep, c->panningEnvelopeDone, in->panningEnvelope, in->panningPointCount,
            in->panningEnvelopeFlags, in->panningSustainPoint, in->panningLoopStart, in->panningLoopEnd,
            updatePanning};
}
}  // namespace

void stepEnvelope(Channel* channel, Envelope which, const Instrument* instrument) {
    EnvelopeView e = viewOf(channel, which, instrument);
    // Clamping the count keeps every read of points inside the array.
    const int32_t n = e.count > maxEnvelopePoints ? maxEnvelopePoints : e.count;
    if (e.point < 0) e.point = 0;
    // Past the last point, the value holds at whatever the fixed-point value last reached.
    if (e.point >= n) {
        e.value = e.fixed >> 16;
        e.tick += 1;
    } else if (e.tick != e.points[e.point].x) {
        // Points whose ticks do not rise are never met again: the value then
        // drifts, and wraps rather than overflows (the voice takes 0..64).
        e.fixed = static_cast<int32_t>(static_cast<uint32_t>(e.fixed) + static_cast<uint32_t>(e.step));
        e.value = e.fixed >> 16;
        e.tick += 1;
    } else {
        // The loop jump comes first, so the loop start point is handled in this same call.
        if ((e.flags & EnvelopeFlag::loop) && e.point == e.loopEnd && e.loopStart < n) {
            e.point = e.loopStart;
            e.tick = e.points[e.point].x;
        }
        // On the last point the tick stops advancing, so later calls land here again and keep its
        // value.
        if (e.point == n - 1) {
            e.value = e.points[e.point].y;
            e.done = 1;
        } else if ((e.flags & EnvelopeFlag::sustain) && e.point == e.sustain && !channel->keyOff) {
            e.value = e.points[e.point].y;
        } else {
            const EnvelopePoint& a = e.points[e.point];
            const EnvelopePoint& b = e.points[e.point + 1];
            const int32_t dx = b.x - a.x;
            // For a=(0,64), b=(10,0): step = -4194304/10 = -419430; ten adds take fixed from
            // 4194304 to 4, which gives 0.
            e.step = dx == 0 ? 0 : static_cast<int32_t>((static_cast<int64_t>(b.y - a.y) * 65536) / dx);
            e.fixed = a.y * 65536;
            e.point += 1;
            e.value = e.fixed >> 16;
            e.tick += 1;
        }
    }
    // The flag is set on every call, even when the value did not change.
    channel->updateFlags |= e.flag;
}

namespace {
int32_t autoVibratoSine(int32_t a) { return static_cast<int32_t>(64.0 * std::sin(2.0 * a * floatConstant(0.01227184375f))); }

// The sine at a phase, read from its table for the phases a channel steps
// through (0..255).
int32_t autoVibratoSineOfPhase(int32_t a) {
    static const auto table = tabulatePhases(autoVibratoSine);
    // Phases outside the table are computed directly.
    return a >= 0 && a < wavePhases ? table[static_cast<size_t>(a)] : autoVibratoSine(a);
}
}  // namespace

int32_t autoVibratoWave(uint8_t type, int32_t a) {
    switch (type) {
    case AutoVibratoWaveform::sine:
        return autoVibratoSineOfPhase(a);
    case AutoVibratoWaveform::square:
        return a < 128 ? 64 : -64;
    case AutoVibratoWaveform::rampDown:
        // At a=127 this gives -64, and at a=128 it gives 64, falling back to 0 by a=255.
        return (128 - ((a + 128) % 256)) >> 1;
    case AutoVibratoWaveform::rampUp:
        return (128 - ((384 - a) % 256)) >> 1;
    default:
        // Types beyond the four waveforms have no shape: no modulation.
        return 0;
    }
}

void stepAutoVibrato(Channel* channel, const Instrument* instrument) {
    int32_t d = autoVibratoWave(instrument->vibratoType, channel->autoVibratoPhase) * instrument->vibratoDepth;
    // The depth rises linearly over vibratoSweep ticks. For example, with sweep 4, the first tick
    // gives 0 and the second gives a quarter.
    if (instrument->vibratoSweep != 0) d = channel->autoVibratoTicks * d / instrument->vibratoSweep;
    // A wave of ±64 times the depth, shifted right by 6, gives an offset of about ±depth.
    channel->periodOffset += d >> 6;
    channel->autoVibratoTicks += 1;
    if (channel->autoVibratoTicks > instrument->vibratoSweep) channel->autoVibratoTicks = instrument->vibratoSweep;
    channel->autoVibratoPhase += instrument->vibratoRate;
    // A phase of at most 255 plus a rate of at most 255 needs only one subtraction to wrap.
    if (channel->autoVibratoPhase > 255) channel->autoVibratoPhase -= 256;
    channel->updateFlags |= updateFrequency;
}
