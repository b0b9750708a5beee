/*
 * Carries out a replay's pattern effects and volume-column commands on one Channel. Each effect
 * number maps to a pair of handlers: one runs on the tick that reads the row, the other on each
 * later tick. effectRow and effectTick look up that pair by the cell's effect, and
 * applyVolumeColumn and volumeColumnTick do the same for the volume column by its upper nibble.
 * Handlers change the channel's period, volume, panning or offsets and set bits of updateFlags for
 * the voice update, or change the shared Replay: next row and order, speed, tempo and global
 * volume. Many effects keep a memory, so a zero parameter repeats the last value given.
 */
#include "player/effects.h"

#include <array>
#include <cmath>

#include "player/effect_codes.h"
#include "player/envelopes.h"
#include "player/period_tempo.h"
#include "player/phase_table.h"

namespace {

// The first mask keeps a tone portamento's row from retuning or restarting the voice. The second
// drops the frequency, volume, panning and start bits but keeps any start-offset or stop bit.
constexpr uint8_t clearFrequencyAndStart = static_cast<uint8_t>(~(updateFrequency | updateStart));
constexpr uint8_t clearVoiceUpdates = static_cast<uint8_t>(~(updateFrequency | updateVolume | updatePanning | updateStart));

// Views of the cell's parameter byte: 0x3A gives 0x3A whole, 3 in its upper nibble and 10 in its
// lower.
uint8_t parameter(const CellContext& x) { return x.cell->parameter; }
uint8_t upperNibble(const CellContext& x) { return x.cell->parameter >> 4; }
uint8_t lowerNibble(const CellContext& x) { return x.cell->parameter & 15; }

// An effect's memory: a parameter of 0 plays the one given last.
void remember(uint8_t& memory, uint8_t given) {
    // With portaUpMemory at 5, a parameter of 0 leaves it at 5 and a parameter of 7 makes it 7.
    if (given) memory = given;
}

// Floors at 0: a volume of 3 lowered by 8 becomes 0.
void volumeDown(Channel* c, int32_t amount) {
    c->volume -= amount;
    if (c->volume < 0) c->volume = 0;
    c->updateFlags |= updateVolume;
}

// Caps at 64: a volume of 60 raised by 8 becomes 64.
void volumeUp(Channel* c, int32_t amount) {
    c->volume += amount;
    if (c->volume > 64) c->volume = 64;
    c->updateFlags |= updateVolume;
}

// The volume column's panning slides: no limits (the voice takes 0..255).
void panBy(Channel* c, int32_t delta) {
    c->panning += delta;
    c->updateFlags |= updatePanning;
}

// The slides that remember their parameter: up by its upper nibble when that
// is set, otherwise down by its lower one, within 0..highest.
void slideWithin(int32_t& value, uint8_t memory, int32_t highest) {
    // The upper nibble wins when both are set: memory 0x35 slides up by 3 and ignores the 5, while
    // 0x05 slides down by 5. With highest 64, a value of 62 plus 3 stops at 64.
    if (memory >> 4) {
        value += memory >> 4;
        if (value > highest) value = highest;
    } else {
        value -= memory & 15;
        if (value < 0) value = 0;
    }
}

// Slides by the remembered parameter, so a slide given once keeps going on later rows that give 0.
void volumeSlide(Channel* c) {
    slideWithin(c->volume, c->volumeSlideMemory, 64);
    c->updateFlags |= updateVolume;
}

void setPanning(Channel* c, int32_t panning) {
    c->panning = panning;
    c->updateFlags |= updatePanning;
}

}  // namespace

// Moves period toward portaTarget by four units per step of speed and never overshoots: period
// 400, target 410, speed 4 gives a step of 16 and stops at 410. Once the target is reached the
// period stays put, but a frequency update is still flagged.
void stepTonePortamento(Channel* c) {
    const int32_t step = 4 * c->portaSpeed;
    if (c->period < c->portaTarget) {
        c->period += step;
        if (c->period > c->portaTarget) c->period = c->portaTarget;
    } else if (c->period > c->portaTarget) {
        c->period -= step;
        if (c->period < c->portaTarget) c->period = c->portaTarget;
    }
    c->updateFlags |= updateFrequency;
}

namespace {
// The sine's magnitude at a phase, read from its table.
int32_t sineMagnitude(int8_t phase) {
    // Built on the first call. Each index is read as a signed phase, and its entry is the absolute
    // sine for that phase, scaled by 256 and truncated.
    static const auto table = tabulatePhases([](int32_t i) {
        const auto p = static_cast<int8_t>(i);
        return static_cast<int32_t>(std::fabs(std::sin(p * 2 * 0.049087375)) * 256);
    });
    // The cast to uint8_t maps a negative phase into the table: phase -1 reads entry 255.
    return table[static_cast<uint8_t>(phase)];
}
}  // namespace

int32_t vibratoMagnitude(uint8_t waveform, int8_t phase) {
    switch (waveform & VibratoWaveform::shapeBits) {
    case VibratoWaveform::rampDown:
        if (phase >= 0) return 8 * phase;
        return 255 - (((8 * phase) % 256 + 256) % 256);
    case VibratoWaveform::square:
    case VibratoWaveform::random: return 255;
    default: return sineMagnitude(phase);
    }
}

// Only sets periodOffset; the channel's period is left as it is. Example: depth 4 and magnitude
// 255 give 1020 >> 5 = 31, and clearing the low two bits gives 28. Phase 0 is non-negative, so the
// offset is -28.
void computeVibrato(Channel* c) {
    const int32_t m = vibratoMagnitude(c->waveformControl, c->vibratoPhase);
    int32_t offset = ((c->vibratoDepth * m) >> 5) & ~3;
    if (c->vibratoPhase >= 0) offset = -offset;
    c->periodOffset = offset;
    c->updateFlags |= updateFrequency;
}

// Keeps the phase within -32..31: phase 30 plus speed 4 gives 34, which wraps to -30.
void advanceVibratoPhase(Channel* c) {
    int32_t phase = static_cast<int8_t>(static_cast<uint8_t>(c->vibratoPhase + c->vibratoSpeed));
    if (phase > 31) phase -= 64;
    c->vibratoPhase = static_cast<int8_t>(phase);
}

// Once the counter reaches the on ticks, volumeOffset cancels the volume. The counter then
// restarts after on plus off ticks. With 2 on and 3 off, counts 0 and 1 sound, counts 2 to 4 are
// silenced, and the cycle begins again.
void stepTremor(Channel* c) {
    if (c->tremorCounter >= c->tremorOnTicks) c->volumeOffset = -c->volume;
    c->tremorCounter = static_cast<uint8_t>(c->tremorCounter + 1);
    if (c->tremorCounter >= c->tremorOnTicks + c->tremorOffTicks) c->tremorCounter = 0;
    c->updateFlags |= updateVolume;
}

namespace {
// What each retrigger volume change does: volume * multiply / divide + add.
struct RetrigVolumeChange {
    // The step is applied as multiply first, then divide, then add, all in integer arithmetic.
    int32_t add;
    int32_t multiply;
    int32_t divide;
};
constexpr int32_t retrigLeavesVolume = 0;  // no volume update at all
constexpr RetrigVolumeChange retrigVolumeChanges[16] = {
    {0, 1, 1},  {-1, 1, 1}, {-2, 1, 1}, {-4, 1, 1}, {-8, 1, 1}, {-16, 1, 1}, {0, 2, 3}, {0, 1, 2},
    {0, 1, 1},  {1, 1, 1},  {2, 1, 1},  {4, 1, 1},  {8, 1, 1},  {16, 1, 1},  {0, 3, 2}, {0, 2, 1},
};
}  // namespace

// Returns false only for change 0, which leaves the volume and its update alone. Change 6 turns 48
// into 48 × 2 / 3 = 32. Change 15 turns 40 into 80, which is capped to 64.
bool retrigVolume(int32_t& volume, uint8_t change) {
    if (change == retrigLeavesVolume) return false;
    // Changes beyond the table change nothing, like change 8.
    if (change < std::size(retrigVolumeChanges)) {
        const RetrigVolumeChange& step = retrigVolumeChanges[change];
        volume = volume * step.multiply / step.divide + step.add;
    }
    if (volume < 0) volume = 0;
    if (volume > 64) volume = 64;
    return true;
}

// Puts the volume envelope at tick p by finding the segment whose end x is at least p and
// interpolating in 16.16. Example: points (0,64),(10,0) and p 5 give step -419430 and fixed
// 4194304 - 2097150 = 2097154, so the value is 32. volumeEnvelopePoint then names the point being
// approached. A p beyond the second-last segment, or a single point, holds the last y and marks
// the envelope done.
void setEnvelopePosition(Channel* c, const Instrument* instrument, uint8_t p) {
    // Caps the count at maxEnvelopePoints, so the search never reads past the array.
    const int32_t n = instrument->volumePointCount > maxEnvelopePoints ? maxEnvelopePoints : instrument->volumePointCount;
    if (n == 0) return;
    const EnvelopePoint* points = instrument->volumeEnvelope;
    // Searching on past the second-last point ends the same way as stopping
    // there, and would read beyond the points in use.
    int32_t i = 0;
    while (i < n - 1 && !(p <= points[i + 1].x)) ++i;
    c->volumeEnvelopePoint = i;
    if (i >= n - 1) {
        c->volumeEnvelopeValue = points[n - 1].y;
        c->volumeEnvelopeDone = 1;
        return;
    }
    const EnvelopePoint& a = points[i];
    const EnvelopePoint& b = points[i + 1];
    const int32_t dx = b.x - a.x;
    c->volumeEnvelopeDone = 0;
    c->volumeEnvelopeTick = p;
    // Two points with the same x give a flat step of 0 rather than a division by zero.
    c->volumeEnvelopeStep = dx == 0 ? 0 : static_cast<int32_t>(static_cast<int64_t>(b.y - a.y) * 65536 / dx);
    c->volumeEnvelopeFixed =
        static_cast<int32_t>(a.y * 65536 + static_cast<int64_t>(p - a.x) * c->volumeEnvelopeStep);
    c->volumeEnvelopePoint = i + 1;
    c->volumeEnvelopeValue = c->volumeEnvelopeFixed >> 16;
}

namespace {

// What an effect does on the tick that reads its row, and on each later tick
// of the row; null where it does nothing then. An effect is a constant in
// effect_codes.h, its functions here and a row of its table.
using EffectHandler = void (*)(CellContext&);
// Either member may be null. run skips a null handler, so an entry left empty does nothing.
struct EffectHandlers {
    EffectHandler row;
    EffectHandler tick;
};

void run(EffectHandler handler, CellContext& x) {
    if (handler) handler(x);
}

// The extended effects: the upper nibble of the parameter names the effect,
// the lower one is its value.

void finePortamentoUpRow(CellContext& x) { x.channel->period -= 4 * lowerNibble(x); }

// Like the fine slide up, this changes the period by four units per step of the nibble, and only
// on the row's tick.
void finePortamentoDownRow(CellContext& x) { x.channel->period += 4 * lowerNibble(x); }

void vibratoWaveformRow(CellContext& x) {
    Channel* c = x.channel;
    // Replaces the low nibble of waveformControl and keeps the high nibble as it was.
    c->waveformControl = static_cast<uint8_t>((c->waveformControl & ~VibratoWaveform::nibble) | lowerNibble(x));
}

void setFinetuneRow(CellContext& x) {
    // The finetune pointer may be null, and then the effect does nothing. Otherwise the nibble
    // 0..15 is stored as is.
    if (x.finetune) *x.finetune = static_cast<int8_t>(lowerNibble(x));
}

// A count of 0 marks the current row as the loop start. A nonzero count is loaded on the first
// pass and lowered on each later pass. While it stays nonzero, the row jumps back. With E62 the
// loop plays three times: after the first pass the count is 2, after the second 1, and after the
// third 0. The jump is taken only while nextRow is still -1, so a row already chosen on this row
// stands.
void patternLoopRow(CellContext& x) {
    Channel* c = x.channel;
    Replay* m = x.replay;
    const uint8_t count = lowerNibble(x);
    if (count == 0) {
        c->patternLoopRow = m->row;
        return;
    }
    c->patternLoopCount = c->patternLoopCount == 0 ? count : c->patternLoopCount - 1;
    if (c->patternLoopCount != 0 && m->nextRow == -1) m->nextRow = c->patternLoopRow;
}

// The nibble is scaled by 16, giving pannings 0..240.
void coarsePanningRow(CellContext& x) { setPanning(x.channel, 16 * lowerNibble(x)); }

// The fine slides up and down share one memory, so either one repeats the amount the other gave
// last.
void fineVolumeSlideUpRow(CellContext& x) {
    Channel* c = x.channel;
    remember(c->fineVolumeSlideMemory, lowerNibble(x));
    volumeUp(c, c->fineVolumeSlideMemory);
}

void fineVolumeSlideDownRow(CellContext& x) {
    Channel* c = x.channel;
    remember(c->fineVolumeSlideMemory, lowerNibble(x));
    volumeDown(c, c->fineVolumeSlideMemory);
}

// Restarts the voice on each tick whose number is a multiple of the interval. An interval of 0
// never restarts it.
void retriggerTick(CellContext& x) {
    const uint8_t interval = lowerNibble(x);
    if (interval != 0 && x.replay->tick % interval == 0) {
        x.channel->updateFlags |= updateStart | updateVolume | updateFrequency;
    }
}

// Silences the channel only on the tick that equals the nibble; later ticks leave the volume at 0.
void noteCutTick(CellContext& x) {
    Channel* c = x.channel;
    if (x.replay->tick != lowerNibble(x)) return;
    c->volume = 0;
    c->updateFlags |= updateVolume;
}

// The row's note waits: what the row tick did is undone, and the note starts
// on the tick the parameter names.
void noteDelayRow(CellContext& x) {
    Channel* c = x.channel;
    // Restores the values saved before the row's tick, so the note, volume and panning of the cell
    // do not take effect yet.
    c->volume = x.savedVolume;
    c->period = x.savedPeriod;
    c->panning = x.savedPanning;
    c->updateFlags &= clearVoiceUpdates;
}

// On every tick other than the named one, the pending updates are dropped, so nothing of the row
// reaches the voice. On the named tick the instrument starts on the row's sample. The period
// becomes the note's period, the volume column is applied again, and the voice is started.
void noteDelayTick(CellContext& x) {
    Channel* c = x.channel;
    if (x.replay->tick != lowerNibble(x)) {
        c->updateFlags &= clearVoiceUpdates;
        return;
    }
    startInstrument(c, x.sample);
    c->updateFlags |= updateFrequency;
    c->period = c->notePeriod;
    if (x.cell->volume) applyVolumeColumn(c, x.cell->volume);
    c->updateFlags |= updateStart;
}

// Stores speed × nibble: speed 6 with a nibble of 2 gives 12 ticks in patternDelayTicks.
void patternDelayRow(CellContext& x) { x.replay->patternDelayTicks = x.replay->speed * lowerNibble(x); }

// Indexed by ExtendedEffect; the tremolo waveform is not played.
constexpr std::array<EffectHandlers, 16> extendedHandlers = [] {
    // Entries not assigned stay value-initialised to null pairs, so nibbles 0, 3, 7 and 15 do
    // nothing.
    std::array<EffectHandlers, 16> table{};
    table[ExtendedEffect::finePortamentoUp] = {finePortamentoUpRow, nullptr};
    table[ExtendedEffect::finePortamentoDown] = {finePortamentoDownRow, nullptr};
    table[ExtendedEffect::vibratoWaveform] = {vibratoWaveformRow, nullptr};
    table[ExtendedEffect::setFinetune] = {setFinetuneRow, nullptr};
    table[ExtendedEffect::patternLoop] = {patternLoopRow, nullptr};
    table[ExtendedEffect::setPanning] = {coarsePanningRow, nullptr};
    table[ExtendedEffect::retrigger] = {nullptr, retriggerTick};
    table[ExtendedEffect::fineVolumeSlideUp] = {fineVolumeSlideUpRow, nullptr};
    table[ExtendedEffect::fineVolumeSlideDown] = {fineVolumeSlideDownRow, nullptr};
    table[ExtendedEffect::noteCut] = {nullptr, noteCutTick};
    table[ExtendedEffect::noteDelay] = {noteDelayRow, noteDelayTick};
    table[ExtendedEffect::patternDelay] = {patternDelayRow, nullptr};
    return table;
}();

// The upper nibble is at most 15, so the lookup always stays within the 16 entries.
void extendedRow(CellContext& x) { run(extendedHandlers[upperNibble(x)].row, x); }

void extendedTick(CellContext& x) { run(extendedHandlers[upperNibble(x)].tick, x); }

// The effects of the effect column.

void arpeggioTick(CellContext& x) {
    Channel* c = x.channel;
    const Replay* m = x.replay;
    // A parameter of 0 means no arpeggio, not a remembered one.
    if (!parameter(x)) return;
    // Tick mod 3 picks the interval: 1 takes the upper nibble and 2 the lower. With 0x37, tick 4
    // gives phase 1 and so 3 semitones. Phase 0, or a zero nibble, leaves periodOffset as it was.
    const int32_t phase = m->tick % 3;
    const int32_t semitones = phase == 1 ? upperNibble(x) : phase == 2 ? lowerNibble(x) : 0;
    if (semitones != 0) c->periodOffset = semitoneOffset(m->song, c->realNote, semitones, x.finetune ? *x.finetune : 0);
    c->updateFlags |= updateFrequency;
}

void portamentoUpRow(CellContext& x) { remember(x.channel->portaUpMemory, parameter(x)); }

void portamentoUpTick(CellContext& x) {
    Channel* c = x.channel;
    c->period -= 4 * c->portaUpMemory;
    // Only the upward slide has a floor, at 56. The downward slide has no limit.
    if (c->period < 56) c->period = 56;
    c->periodOffset = 0;
    c->updateFlags |= updateFrequency;
}

void portamentoDownRow(CellContext& x) { remember(x.channel->portaDownMemory, parameter(x)); }

void portamentoDownTick(CellContext& x) {
    Channel* c = x.channel;
    c->period += 4 * c->portaDownMemory;
    c->updateFlags |= updateFrequency;
    c->periodOffset = 0;
}

// The row's note is the portamento's target, not a new start.
void tonePortamentoRow(CellContext& x) {
    // The speed is remembered. Dropping the frequency and start bits means the cell's note only
    // moves the target; the sounding note neither jumps nor restarts.
    Channel* c = x.channel;
    remember(c->portaSpeed, parameter(x));
    c->portaTarget = c->notePeriod;
    c->updateFlags &= clearFrequencyAndStart;
}

void tonePortamentoTick(CellContext& x) {
    x.channel->periodOffset = 0;
    stepTonePortamento(x.channel);
}

void vibratoRow(CellContext& x) {
    Channel* c = x.channel;
    // Speed and depth are remembered separately, so 0x40 changes only the speed.
    if (upperNibble(x)) c->vibratoSpeed = upperNibble(x);
    if (lowerNibble(x)) c->vibratoDepth = lowerNibble(x);
    computeVibrato(c);
}

void vibratoTick(CellContext& x) {
    // The offset uses the phase before it advances.
    computeVibrato(x.channel);
    advanceVibratoPhase(x.channel);
}

void tonePortamentoVolumeSlideRow(CellContext& x) {
    Channel* c = x.channel;
    c->portaTarget = c->notePeriod;
    // The parameter feeds the volume slide's memory, so the portamento runs at the last portaSpeed
    // given.
    remember(c->volumeSlideMemory, parameter(x));
    c->updateFlags &= clearFrequencyAndStart;
}

void tonePortamentoVolumeSlideTick(CellContext& x) {
    tonePortamentoTick(x);
    volumeSlide(x.channel);
}

void vibratoVolumeSlideRow(CellContext& x) {
    remember(x.channel->volumeSlideMemory, parameter(x));
    computeVibrato(x.channel);
}

void vibratoVolumeSlideTick(CellContext& x) {
    vibratoTick(x);
    volumeSlide(x.channel);
}

void setPanningRow(CellContext& x) { setPanning(x.channel, parameter(x)); }

// The sample starts that many 256 frames in, through the voice update; an
// offset past the sample's end stops the voice instead.
void sampleOffsetRow(CellContext& x) {
    // A parameter of 0 reuses the last offset: 0x10 gives 16 × 256 = 4096 frames. The voice stops
    // when the offset reaches loopStart + loopLength.
    Channel* c = x.channel;
    if (parameter(x)) c->sampleOffsetMemory = parameter(x);
    const uint32_t offset = static_cast<uint32_t>(c->sampleOffsetMemory) * 256u;
    if (offset < x.sample->loopStart + x.sample->loopLength) {
        c->startOffset = offset;
        c->updateFlags |= updateStartOffset;
    } else {
        c->updateFlags &= static_cast<uint8_t>(~updateStart);
        c->updateFlags |= updateStop;
    }
}

void volumeSlideRow(CellContext& x) { remember(x.channel->volumeSlideMemory, parameter(x)); }

void volumeSlideTick(CellContext& x) { volumeSlide(x.channel); }

void positionJumpRow(CellContext& x) {
    Replay* m = x.replay;
    m->nextRow = 0;
    // An order past the song's length wraps to 0. The flag tells a pattern break on the same row
    // to keep this order.
    m->nextOrder = parameter(x) >= m->song->songLength ? 0 : parameter(x);
    *x.positionJump = true;
}

void setVolumeRow(CellContext& x) {
    x.channel->volume = parameter(x);
    x.channel->updateFlags |= updateVolume;
}

// The parameter is the row in decimal digits; a position jump on the same
// row has chosen the order already.
void patternBreakRow(CellContext& x) {
    Replay* m = x.replay;
    // With 0x25 the next row is 25, and with 0x70 the row is 70, which is above 63 and so becomes
    // 0.
    m->nextRow = 10 * upperNibble(x) + lowerNibble(x);
    if (m->nextRow > 63) m->nextRow = 0;
    if (!*x.positionJump) m->nextOrder = m->orderPosition + 1;
    // A break on the song's last order wraps around to order 0.
    if (m->nextOrder >= m->song->songLength) m->nextOrder = 0;
}

// Below 32 the ticks per row, from 32 on the tempo.
void setSpeedOrTempoRow(CellContext& x) {
    constexpr uint8_t firstTempo = 32;
    if (parameter(x) < firstTempo) {
        x.replay->speed = parameter(x);
    } else {
        moduleSetBpm(x.replay, parameter(x));
    }
}

void setGlobalVolumeRow(CellContext& x) {
    // Caps at 64. Only this channel is flagged for a volume update.
    x.replay->globalVolume = parameter(x) > 64 ? 64 : parameter(x);
    x.channel->updateFlags |= updateVolume;
}

void globalVolumeSlideRow(CellContext& x) { remember(x.replay->globalVolumeSlideMemory, parameter(x)); }

void globalVolumeSlideTick(CellContext& x) {
    // Changes only the replay's global volume; no channel is flagged here.
    slideWithin(x.replay->globalVolume, x.replay->globalVolumeSlideMemory, 64);
}

void setEnvelopePositionRow(CellContext& x) {
    // Moves the envelope only when the instrument's volume envelope is switched on.
    if (x.instrument->volumeEnvelopeFlags & EnvelopeFlag::on) setEnvelopePosition(x.channel, x.instrument, parameter(x));
}

void panningSlideRow(CellContext& x) {
    // A parameter of 0 keeps the remembered slide and sets no update.
    if (!parameter(x)) return;
    x.channel->panningSlideMemory = parameter(x);
    x.channel->updateFlags |= updatePanning;
}

void panningSlideTick(CellContext& x) {
    // Unlike the volume column's slides, this one clamps to 0..255.
    slideWithin(x.channel->panning, x.channel->panningSlideMemory, 255);
    x.channel->updateFlags |= updatePanning;
}

void multiRetriggerRow(CellContext& x) {
    // A parameter of 0 keeps both the volume change and the interval from before.
    if (!parameter(x)) return;
    x.channel->retrigVolumeChange = upperNibble(x);
    x.channel->retrigInterval = lowerNibble(x);
}

void multiRetriggerTick(CellContext& x) {
    Channel* c = x.channel;
    // An interval of 0 never retriggers.
    if (c->retrigInterval == 0 || x.replay->tick % c->retrigInterval != 0) return;
    if (retrigVolume(c->volume, c->retrigVolumeChange)) c->updateFlags |= updateVolume;
    c->updateFlags |= updateStart;
}

// The upper nibble is the ticks on less one, the lower the ticks off less one.
void tremorRow(CellContext& x) {
    Channel* c = x.channel;
    // 0x21 gives 3 ticks on and 2 off. A parameter of 0 keeps the last pair, and the row's tick
    // already counts as a step.
    if (parameter(x)) {
        c->tremorOnTicks = static_cast<uint8_t>(upperNibble(x) + 1);
        c->tremorOffTicks = static_cast<uint8_t>(lowerNibble(x) + 1);
    }
    stepTremor(c);
}

void tremorTick(CellContext& x) { stepTremor(x.channel); }

void extraFinePortamentoRow(CellContext& x) {
    Channel* c = x.channel;
    if (upperNibble(x) == ExtraFinePortamento::up) {
        remember(c->extraFinePortaUpMemory, lowerNibble(x));
        // Unlike the fine portamento, which moves by four units per step, this one moves the
        // period by the bare nibble. Any upper nibble other than up or down does nothing.
        c->period -= c->extraFinePortaUpMemory;
    } else if (upperNibble(x) == ExtraFinePortamento::down) {
        remember(c->extraFinePortaDownMemory, lowerNibble(x));
        c->period += c->extraFinePortaDownMemory;
    }
}

// Indexed by Effect. Numbers without an effect stay empty, and so do the
// tremolo (not played) and key off (the row itself handles it).
constexpr size_t effectNumbers = Effect::extraFinePortamento + 1;
// Holds entries 0 to 0x21. handlersOf returns null for any higher effect number, and unassigned
// entries are null pairs.
constexpr std::array<EffectHandlers, effectNumbers> effectHandlers = [] {
    std::array<EffectHandlers, effectNumbers> table{};
    table[Effect::arpeggio] = {nullptr, arpeggioTick};
    table[Effect::portamentoUp] = {portamentoUpRow, portamentoUpTick};
    table[Effect::portamentoDown] = {portamentoDownRow, portamentoDownTick};
    table[Effect::tonePortamento] = {tonePortamentoRow, tonePortamentoTick};
    table[Effect::vibrato] = {vibratoRow, vibratoTick};
    table[Effect::tonePortamentoVolumeSlide] = {tonePortamentoVolumeSlideRow, tonePortamentoVolumeSlideTick};
    table[Effect::vibratoVolumeSlide] = {vibratoVolumeSlideRow, vibratoVolumeSlideTick};
    table[Effect::setPanning] = {setPanningRow, nullptr};
    table[Effect::sampleOffset] = {sampleOffsetRow, nullptr};
    table[Effect::volumeSlide] = {volumeSlideRow, volumeSlideTick};
    table[Effect::positionJump] = {positionJumpRow, nullptr};
    table[Effect::setVolume] = {setVolumeRow, nullptr};
    table[Effect::patternBreak] = {patternBreakRow, nullptr};
    table[Effect::extended] = {extendedRow, extendedTick};
    table[Effect::setSpeedOrTempo] = {setSpeedOrTempoRow, nullptr};
    table[Effect::setGlobalVolume] = {setGlobalVolumeRow, nullptr};
    table[Effect::globalVolumeSlide] = {globalVolumeSlideRow, globalVolumeSlideTick};
    table[Effect::setEnvelopePosition] = {setEnvelopePositionRow, nullptr};
    table[Effect::panningSlide] = {panningSlideRow, panningSlideTick};
    table[Effect::multiRetrigger] = {multiRetriggerRow, multiRetriggerTick};
    table[Effect::tremor] = {tremorRow, tremorTick};
    table[Effect::extraFinePortamento] = {extraFinePortamentoRow, nullptr};
    return table;
}();

// The volume column's commands: the upper nibble names the command, the
// lower one is its value. Like the effects, one function for the row's tick
// and one for the later ticks.
using ColumnHandler = void (*)(Channel*, uint8_t value);
// Like EffectHandlers, either member may be null, and run skips it.
struct ColumnHandlers {
    ColumnHandler row;
    ColumnHandler tick;
};

void run(ColumnHandler handler, Channel* c, uint8_t value) {
    if (handler) handler(c, value);
}

// The fine and normal slides share these functions. The fine ones run only on the row's tick,
// while the normal ones also run on each later tick.
void columnSlideDown(Channel* c, uint8_t y) { volumeDown(c, y); }

void columnSlideUp(Channel* c, uint8_t y) { volumeUp(c, y); }

void columnVibratoSpeed(Channel* c, uint8_t y) { c->vibratoSpeed = y; }

void columnVibratoDepth(Channel* c, uint8_t y) { c->vibratoDepth = y; }

void columnVibratoTick(Channel* c, uint8_t y) {
    // On each later tick the depth is set again from the column before the vibrato is computed and
    // its phase advanced.
    c->vibratoDepth = y;
    computeVibrato(c);
    advanceVibratoPhase(c);
}

void columnSetPanning(Channel* c, uint8_t y) { setPanning(c, 16 * y); }

void columnPanLeft(Channel* c, uint8_t y) { panBy(c, -y); }

void columnPanRight(Channel* c, uint8_t y) { panBy(c, y); }

void columnTonePortamentoRow(Channel* c, uint8_t y) {
    // A value of 3 gives speed 48, so stepTonePortamento moves the period 192 units per tick. Only
    // the start bit is cleared here; the effect column's version also clears the frequency bit.
    if (y) c->portaSpeed = static_cast<uint8_t>(16 * y);
    c->portaTarget = c->notePeriod;
    c->updateFlags &= static_cast<uint8_t>(~updateStart);
}

void columnTonePortamentoTick(Channel* c, uint8_t) { stepTonePortamento(c); }

// Indexed by VolumeColumn command; the nibbles of the plain volumes stay empty.
constexpr std::array<ColumnHandlers, 16> volumeColumnHandlers = [] {
    std::array<ColumnHandlers, 16> table{};
    table[VolumeColumn::slideDown] = {columnSlideDown, columnSlideDown};
    table[VolumeColumn::slideUp] = {columnSlideUp, columnSlideUp};
    table[VolumeColumn::fineSlideDown] = {columnSlideDown, nullptr};
    table[VolumeColumn::fineSlideUp] = {columnSlideUp, nullptr};
    table[VolumeColumn::vibratoSpeed] = {columnVibratoSpeed, nullptr};
    table[VolumeColumn::vibrato] = {columnVibratoDepth, columnVibratoTick};
    table[VolumeColumn::setPanning] = {columnSetPanning, nullptr};
    table[VolumeColumn::panningSlideLeft] = {columnPanLeft, columnPanLeft};
    table[VolumeColumn::panningSlideRight] = {columnPanRight, columnPanRight};
    table[VolumeColumn::tonePortamento] = {columnTonePortamentoRow, columnTonePortamentoTick};
    return table;
}();

const EffectHandlers* handlersOf(const CellContext& x) {
    const uint8_t effect = x.cell->effect;
    // Numbers beyond the table yield null, so effectRow and effectTick do nothing for them.
    return effect < effectHandlers.size() ? &effectHandlers[effect] : nullptr;
}

}  // namespace

void applyVolumeColumn(Channel* c, uint8_t v) {
    // 0x10..0x50 set the volume directly: 0x30 gives 32. Other values go to the command table by
    // their upper nibble, where nibbles 0 to 5 are empty, so 0x00..0x0F and 0x51..0x5F do nothing.
    if (v >= VolumeColumn::firstVolume && v <= VolumeColumn::lastVolume) {
        c->volume = v - VolumeColumn::firstVolume;
        c->updateFlags |= updateVolume;
        return;
    }
    run(volumeColumnHandlers[v >> 4].row, c, v & 15);
}

// Plain volumes and one-shot commands have no tick handler, so only the slides, vibrato, panning
// slides and tone portamento act here.
void volumeColumnTick(Channel* c, uint8_t v) { run(volumeColumnHandlers[v >> 4].tick, c, v & 15); }

void effectRow(CellContext& x) {
    // Runs the row half of the cell's effect, once, on the tick that reads the row.
    if (const EffectHandlers* handlers = handlersOf(x)) run(handlers->row, x);
}

void effectTick(CellContext& x) {
    // Runs the tick half of the same effect on each later tick of the row.
    if (const EffectHandlers* handlers = handlersOf(x)) run(handlers->tick, x);
}
