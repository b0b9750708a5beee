#include "audio/mixer.h"

#include <cmath>

#include "audio/mix_frames.h"
#include "core/list.h"
#include "player/sample.h"

namespace {

// The show's rate, until a device opens with another.
constexpr int32_t defaultRate = 44100;
// Volume ramps last this many frames at 44100 frames per second, and as long
// at other rates.
constexpr int32_t rampFramesAtDefaultRate = 128;

// The mixer: its voices, their list and the settings of the open device.
// The voices live in static storage: opening the device cannot fail for want
// of them, and closing only unhooks the table. Channels keep only their
// voice's index and look the voice up each time (voiceAt). Touched by the
// block fill and by the player's voice functions, both under the mix lock
// that is kept here too.
struct MixerState {
    MixerState() { listInit(&list); }

    Voice storage[voiceCount];
    Voice list;
    bool open = false;  // the voices are for an open device
    MixerSettings settings{defaultRate, rampFramesAtDefaultRate, 1.0f / rampFramesAtDefaultRate};
    // Voices of the table that have a sample. A song sounds on a few of the
    // 256 voices: the walk of the list stops after the last of them, rather
    // than visit every silent voice behind it for every piece of every block.
    int32_t soundingVoices = 0;
    std::mutex lock;
};

MixerState mixer;

// The gain of one step of a volume byte: 1/255 as a 32-bit float.
constexpr float gainUnit = 1.0f / 255.0f;

// A run never mixes more frames than this. The run length is worked out in
// 8.24 fixed point, which can leave the last frame of a run up to
// (run length) x 2^-24 frames past the boundary; bounding the run keeps that
// well under one frame, inside the padding behind the loop tail.
constexpr int32_t longestRun = 1 << 20;

uint8_t clampByte(float value) {
    const float rounded = std::nearbyint(value);
    if (!(rounded > 0.0f)) return 0;
    if (rounded >= 255.0f) return 255;
    return static_cast<uint8_t>(rounded);
}

void silence(Voice& voice) {
    if (voice.sample) --mixer.soundingVoices;
    voice.sample = nullptr;
    voice.position = 0;
    voice.positionFraction = 0;
}

// Plans a new ramp unless the running one still heads for the voice's bytes.
void planRamp(Voice& voice) {
    if (voice.rampFramesLeft > 0 && voice.leftVolume == voice.rampTargetLeft &&
        voice.rightVolume == voice.rampTargetRight) {
        return;
    }
    voice.rampTargetLeft = voice.leftVolume;
    voice.rampTargetRight = voice.rightVolume;
    const int32_t diffLeft = voice.leftVolume - voice.currentLeft;
    const int32_t diffRight = voice.rightVolume - voice.currentRight;
    const int32_t rampLength = mixer.settings.rampLength;
    const float reciprocal = rampLength > 0 ? mixer.settings.rampLengthReciprocal : 1.0f;
    voice.rampStepLeft = static_cast<float>(diffLeft) * gainUnit * reciprocal;
    voice.rampStepRight = static_cast<float>(diffRight) * gainUnit * reciprocal;
    voice.rampFramesLeft = (diffLeft != 0 || diffRight != 0) ? (rampLength > 0 ? rampLength : 1) : 0;
}

// A voice's sample and step as one call of mixVoice plays them, once both
// are known to be playable. Positions and lengths are 32.32 frames.
struct Playing {
    const int16_t* data;
    uint64_t loopStart;
    uint64_t playEnd;     // end of the loop, or of the sample without one
    uint64_t loopLength;
    bool forwardLoop;
    bool pingPong;
    bool backward;        // inside a ping-pong loop, on its way back
    uint64_t step;
    uint64_t delta;       // the step, negated (modulo 2^64) on the way back
    uint32_t step824;     // the step in 8.24, for the run arithmetic
};

// Fills `playing` from the voice. False when the voice cannot play now: a
// sample it must not read is silenced; a voice without a step waits.
bool startPass(Voice& voice, Playing& playing) {
    const Sample& sample = *voice.sample;
    const uint64_t playEnd = static_cast<uint64_t>(sample.loopStart) + sample.loopLength;
    // Only ever read inside the sample and its padding: a sample without
    // data, or whose loop runs past its length, is not played.
    if (!sample.data || playEnd == 0 || playEnd > sample.length || sample.length > 0x7FFFFFFFu) {
        silence(voice);
        return false;
    }
    playing.data = sample.data.get();
    playing.loopStart = static_cast<uint64_t>(sample.loopStart) << 32;
    playing.playEnd = playEnd << 32;
    playing.loopLength = static_cast<uint64_t>(sample.loopLength) << 32;
    playing.forwardLoop = (sample.loopType & SampleLoop::forward) != 0 && sample.loopLength > 0;
    playing.pingPong = !playing.forwardLoop && (sample.loopType & SampleLoop::pingPong) != 0 && sample.loopLength > 0;
    if (voice.direction == VoiceDirection::backward && !playing.pingPong) voice.direction = VoiceDirection::forward;
    playing.backward = voice.direction == VoiceDirection::backward;

    // A step below 2^-24 frame is zero to the 8.24 run arithmetic: the voice
    // holds its place and adds nothing until it gets a frequency. Steps are
    // kept below 256 frames, where the 8.24 step cannot wrap
    // (voiceSetFrequency gives at most 16).
    const uint32_t stepWhole = voice.stepWhole < 256 ? voice.stepWhole : 255;
    const uint32_t stepFraction = voice.stepWhole < 256 ? voice.stepFraction : 0xFFFFFFFFu;
    playing.step824 = (stepWhole << 24) + (stepFraction >> 8);
    playing.step = (static_cast<uint64_t>(stepWhole) << 32) | stepFraction;
    playing.delta = playing.backward ? 0 - playing.step : playing.step;
    return playing.step824 != 0;
}

// Step 1: how far the position is from the boundary it heads for. A
// position already at or past it is at it (distance 0), never a wrapped,
// huge distance.
uint64_t distanceToBoundary(const Playing& playing, uint64_t position) {
    if (!playing.backward) return position < playing.playEnd ? playing.playEnd - position : 0;
    return position > playing.loopStart ? position - playing.loopStart : 0;
}

struct Run {
    int32_t frames;
    bool reachesBoundary;
    bool ramping;
};

// Step 2: how many frames to mix in one go: up to the boundary, the end of
// the volume ramp or the frames asked for, whichever comes first.
Run planRun(Voice& voice, const Playing& playing, uint64_t distance, int32_t framesWanted) {
    Run run{framesWanted < longestRun ? framesWanted : longestRun, false, false};
    if ((distance >> 32) < (1u << 24)) {
        // The distance is rounded up to the 8.24 grid, so that the run
        // reaches the boundary rather than stopping a hair short of it.
        const uint64_t d = (distance + 255) >> 8;
        uint64_t q = d / playing.step824 + (d % playing.step824 != 0 ? 1 : 0);
        if (q <= static_cast<uint64_t>(run.frames)) {
            // The 8.24 step drops up to 255 units of 2^-32 frame, so q can
            // come out one frame long: its last frame would be read at or
            // past the boundary (before frame 0, at a loop from frame 0).
            // Such a run is cut to the frames that truly lie before it.
            if (q > 0 && (q - 1) * playing.step >= distance) q = (distance + playing.step - 1) / playing.step;
            run.frames = static_cast<int32_t>(q);
            run.reachesBoundary = true;
        }
    }
    planRamp(voice);
    run.ramping = voice.rampFramesLeft > 0;
    if (run.ramping && run.frames > voice.rampFramesLeft) {
        run.frames = voice.rampFramesLeft;
        run.reachesBoundary = false;
    }
    // A run cut short by the ramp or by the frames asked for can still end
    // a hair past the boundary, as the 8.24 run length is not exact; the
    // loop then turns as if the run had ended there, before a backward
    // position can wrap below frame 0.
    if (!run.reachesBoundary && static_cast<uint64_t>(run.frames) * playing.step >= distance) {
        run.reachesBoundary = true;
    }
    return run;
}

// Step 3: the run's frames, at the ramp's moving gains or at the voice's
// steady ones. Returns the position after them.
uint64_t mixRunFrames(Voice& voice, const Playing& playing, const Run& run, float* out, uint64_t position) {
    if (run.frames <= 0) return position;
    if (!run.ramping) {
        const float left = static_cast<float>(voice.leftVolume) * gainUnit;
        const float right = static_cast<float>(voice.rightVolume) * gainUnit;
        return mixSteady(out, playing.data, position, playing.delta, run.frames, left, right);
    }
    float left = static_cast<float>(voice.currentLeft) * gainUnit;
    float right = static_cast<float>(voice.currentRight) * gainUnit;
    position = mixRamp(out, playing.data, position, playing.delta, run.frames, left, right, voice.rampStepLeft,
                       voice.rampStepRight);
    // The bytes reached stay within 0..255, and a finished ramp lands
    // exactly on its targets.
    voice.rampFramesLeft -= run.frames;
    if (voice.rampFramesLeft > 0) {
        voice.currentLeft = clampByte(left * 255.0f);
        voice.currentRight = clampByte(right * 255.0f);
    } else {
        voice.rampFramesLeft = 0;
        voice.currentLeft = voice.rampTargetLeft;
        voice.currentRight = voice.rampTargetRight;
    }
    return position;
}

// Step 4: the turn at the boundary. A forward loop goes back by its length;
// a ping-pong loop mirrors the position and changes direction; without a
// loop the voice falls silent (false).
bool turnAtBoundary(Voice& voice, const Playing& playing, uint64_t& position) {
    if (playing.forwardLoop) {
        do {
            position -= playing.loopLength;
        } while (position >= playing.playEnd);
        return true;
    }
    if (!playing.pingPong) {
        silence(voice);
        return false;
    }
    // Mirrored about the boundary met, one fraction unit short of it, and
    // again about the other one until inside the loop. Signed, so that an
    // overshoot past either end stays ordered.
    const int64_t start = static_cast<int64_t>(playing.loopStart);
    const int64_t end = static_cast<int64_t>(playing.playEnd);
    int64_t p = static_cast<int64_t>(position);
    bool atEnd = !playing.backward;
    for (;;) {
        if (atEnd) {
            p = 2 * end - p - 1;
            voice.direction = VoiceDirection::backward;
            if ((p >> 32) >= (start >> 32)) break;
        } else {
            p = 2 * start - p - 1;
            voice.direction = VoiceDirection::forward;
            if ((p >> 32) < (end >> 32)) break;
        }
        atEnd = !atEnd;
    }
    // Landing one fraction unit before frame 0 would read before the
    // sample; it starts at frame 0 instead.
    position = p < 0 ? 0 : static_cast<uint64_t>(p);
    return true;
}

// Mixes the voice run by run: each run ends at a loop boundary, at the end
// of a volume ramp or at the end of the frames asked for.
void mixVoice(Voice& voice, float* out, int32_t frames) {
    while (frames > 0 && voice.sample) {
        Playing playing;
        if (!startPass(voice, playing)) return;
        uint64_t position = (static_cast<uint64_t>(voice.position) << 32) | voice.positionFraction;
        const uint64_t distance = distanceToBoundary(playing, position);
        const Run run = planRun(voice, playing, distance, frames);
        position = mixRunFrames(voice, playing, run, out, position);
        out += 2 * run.frames;
        frames -= run.frames;
        if (run.reachesBoundary && !turnAtBoundary(voice, playing, position)) return;
        voice.position = static_cast<uint32_t>(position >> 32);
        voice.positionFraction = static_cast<uint32_t>(position);
        if (!run.reachesBoundary && run.frames == 0) return;
    }
}

}  // namespace

void mixerSetRate(int32_t rate) {
    if (rate < 1) return;
    int32_t ramp = static_cast<int32_t>(static_cast<int64_t>(rate) * rampFramesAtDefaultRate / defaultRate);
    if (ramp < 1) ramp = 1;
    mixer.settings = MixerSettings{rate, ramp, static_cast<float>(1.0 / ramp)};
}

int32_t mixerRate() { return mixer.settings.rate; }

MixerSettings mixerSettings() { return mixer.settings; }

std::mutex& mixLock() { return mixer.lock; }

Voice* mixerVoiceList() { return &mixer.list; }

int32_t voiceStart(int32_t index, const Sample* sample) {
    Voice* found = voiceAt(index);
    if (!found || !sample) return -1;
    Voice& voice = *found;
    if (!voice.sample) ++mixer.soundingVoices;
    voice.sample = sample;
    const uint64_t playEnd = static_cast<uint64_t>(sample->loopStart) + sample->loopLength;
    const uint32_t offset = voice.startOffset >= playEnd ? 0 : voice.startOffset;
    voice.position = offset;
    voice.positionFraction = 0;
    voice.startOffset = 0;
    voice.direction = VoiceDirection::forward;
    return voice.index;
}

Voice* voiceAt(int32_t index) {
    return mixer.open && index >= 0 && index < voiceCount ? &mixer.storage[index] : nullptr;
}

void voiceSetStartOffset(Voice* voice, uint32_t offset) {
    if (voice) voice->startOffset = offset;
}

void voiceStop(int32_t index) {
    Voice* voice = voiceAt(index);
    if (voice) silence(*voice);
}

void voiceSetFrequency(Voice* voice, int32_t hz) {
    const int32_t mixingRate = mixer.settings.rate;
    if (!voice || mixingRate < 1) return;
    if (hz < 100) hz = 100;
    if (hz > 705600) hz = 705600;
    const uint64_t rate = static_cast<uint64_t>(mixingRate);
    const uint64_t frequency = static_cast<uint64_t>(hz);
    voice->stepWhole = static_cast<uint32_t>(frequency / rate);
    voice->stepFraction = static_cast<uint32_t>(((frequency % rate) << 32) / rate);
}

namespace {
void splitVolume(Voice* voice) {
    const int64_t volume = voice->volume;
    const int64_t pan = voice->pan;
    voice->leftVolume = static_cast<uint8_t>(((255 - pan) * volume / 255) & 0xFF);
    voice->rightVolume = static_cast<uint8_t>((pan * volume / 255) & 0xFF);
}
}  // namespace

void voiceSetVolume(Voice* voice, int32_t volume) {
    if (!voice) return;
    voice->volume = volume;
    splitVolume(voice);
}

void voiceSetPan(Voice* voice, int32_t pan) {
    if (!voice) return;
    voice->pan = pan;
    splitVolume(voice);
}

void mixVoices(float* destination, Voice* list, int32_t frames) {
    if (frames < 1 || !destination || !list) return;
    // A voice without a sample adds nothing and stays as it is, and no voice
    // starts while the list is mixed (ticks come between the calls).
    int32_t soundingLeft = mixer.soundingVoices;
    for (Voice* voice = list->next; voice != list && soundingLeft > 0; voice = voice->next) {
        if (!voice->sample) continue;
        --soundingLeft;
        mixVoice(*voice, destination, frames);
    }
}

void convertBlock(int16_t* destination, const float* source, int32_t frames) {
    if (frames < 1 || !destination || !source) return;
    convertValues(destination, source, 2 * frames);
}

void voicesCreate() {
    listInit(&mixer.list);
    for (int32_t k = 0; k < voiceCount; ++k) {
        mixer.storage[k] = Voice{};
        mixer.storage[k].index = k;
        listInsertTail(&mixer.storage[k], &mixer.list);
    }
    mixer.soundingVoices = 0;
    mixer.open = true;
}

void voicesRelease() {
    listInit(&mixer.list);
    mixer.open = false;
}
