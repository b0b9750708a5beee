#include "player/voice_update.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "audio/voices.h"
#include "player/float_constant.h"

namespace {
int32_t clampTo(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }
}  // namespace

// The effects keep volume and panning as the pattern made them (set volume
// and the volume-column panning slides have no limits); the voice is given
// them within 0..64 and 0..255, like the other slides, so that an odd file
// cannot wrap the voice's volume bytes.
int32_t voiceVolumeFor(const Channel* channel, int32_t globalVolume) {
    const double volume = clampTo(channel->volume + channel->volumeOffset, 0, 64);
    const double envelope = clampTo(channel->volumeEnvelopeValue, 0, 64);
    const double fadeout = clampTo(channel->fadeoutVolume, 0, 65536);
    const double global = clampTo(globalVolume, 0, 64);
    return static_cast<int32_t>(volume * envelope * fadeout * global * floatConstant(255.0f / 34359738368.0f));
}

// A pan of 256 (envelope far right at a few pannings) would wrap to the far
// left in the voice's 8-bit split; it is given as 255.
int32_t voicePanFor(const Channel* channel) {
    const int32_t panning = clampTo(channel->panning, 0, 255);
    const int32_t envelope = clampTo(channel->panningEnvelopeValue, 0, 64);
    const int32_t pan = panning + ((128 - std::abs(panning - 128)) / 32) * (envelope - 32);
    return clampTo(pan, 0, 255);
}

namespace {
int32_t linearFrequency(int64_t steps) {
    const double k = floatConstant(1.0f / 768.0f);
    const double exponent = static_cast<double>(steps) * k;
    double hz = 8363.0 * std::pow(2.0, exponent);
    // Far outside the audible range; keep the conversion defined.
    if (!(hz < 2147483647.0)) hz = 2147483647.0;
    return static_cast<int32_t>(hz);
}

// pow is the costliest step of a tick, and a song plays few distinct
// periods, most of them tick after tick: the frequencies worked out last are
// kept, one per slot of their steps' low bits, on each thread that plays.
struct KnownFrequency {
    int64_t steps = INT64_MIN;
    int32_t hz = 0;
};
constexpr int64_t knownFrequencySlots = 256;
thread_local KnownFrequency knownFrequencies[knownFrequencySlots];

int32_t linearFrequencyOnce(int64_t steps) {
    KnownFrequency& known = knownFrequencies[steps & (knownFrequencySlots - 1)];
    if (known.steps != steps) known = {steps, linearFrequency(steps)};
    return known.hz;
}
}  // namespace

int32_t voiceFrequencyFor(const Channel* channel, bool linear) {
    if (linear) {
        // Whole steps of 1/768 octave up from the base period (4608.0 - a
        // period + an offset is exact in a double).
        return linearFrequencyOnce(4608 - static_cast<int64_t>(channel->period) + channel->periodOffset);
    }
    const int64_t period = static_cast<int64_t>(channel->period) + channel->periodOffset;
    if (period == 0) return 0;
    return static_cast<int32_t>(14317056 / period);
}

Voice* channelVoice(const Channel* channel) { return voiceAt(channel->voiceIndex & (voiceCount - 1)); }

void updateVoice(Channel* channel, const Sample* sample, const Replay* replay) {
    if (static_cast<int64_t>(channel->period) + channel->periodOffset == 0) {
        channel->updateFlags &= static_cast<uint8_t>(~updateFrequency);
    }
    if (!replay->drivesVoices) return;
    Voice* voice = channelVoice(channel);
    if (!voice) return;
    const uint8_t flags = channel->updateFlags;

    // What this tick gives the voice, worked out first.
    const bool start = flags & updateStart;
    const int32_t volume = voiceVolumeFor(channel, replay->globalVolume);
    const int32_t pan = voicePanFor(channel);
    const int32_t hz = flags & updateFrequency
                           ? voiceFrequencyFor(channel, replay->song->flags & ModuleFlag::linearFrequencies)
                           : 0;

    // Then given, in this order: the sample offset, the start of the sample,
    // volume, pan, frequency, and last the stop that a sample offset past the
    // end asks for.
    if (flags & updateStartOffset) voiceSetStartOffset(voice, channel->startOffset);
    if (start) {
        const int32_t index = voiceStart(channel->voiceIndex & (voiceCount - 1), sample);
        if (index != -1) {
            channel->voiceIndex = index;
            voice = voiceAt(index);
        }
    }
    if (flags & updateVolume) voiceSetVolume(voice, volume);
    if (flags & updatePanning) voiceSetPan(voice, pan);
    if (flags & updateFrequency) voiceSetFrequency(voice, hz);
    if (flags & updateStop) {
        voiceStop(channel->voiceIndex);
        voiceSetStartOffset(voice, 0);
    }
}
