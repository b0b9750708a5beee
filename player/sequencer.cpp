#include "player/sequencer.h"

#include <mutex>
#include <new>

#include "audio/voices.h"
#include "core/list.h"
#include "player/effect_codes.h"
#include "player/effects.h"
#include "player/envelopes.h"
#include "player/period_tempo.h"
#include "player/voice_update.h"

// Constant-initialized, so it is linked to itself before any code runs; the
// other fields start at zero.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
Replay playingModules = {.next = &playingModules, .prev = &playingModules};
#pragma GCC diagnostic pop

// All zero: no data, zero length, no loop, volume 0 and finetune 0.
const Sample silentSample = {};
const Instrument silentInstrument = {};

namespace {

// Every pattern without cells of its own reads these zero cells (a pattern of
// 256 rows of 256 channels fits). Nothing owns them, so nothing frees them;
// only read. Not const, so that they take no room in the program file.
PatternCell emptyCells[maxRows * voiceCount];

// The caller holds mixLock. The voices are stopped only for a replay that drives them, and voice i
// belongs to channel i. Without channels, currentRowCells returns null, so the replay reads no
// more cells.
void stopLocked(Replay* replay) {
    listRemove(replay);
    replay->playing.store(0, std::memory_order_relaxed);
    if (replay->channels) {
        if (replay->drivesVoices) {
            for (int32_t i = 0; i < replay->song->channelCount; ++i) voiceStop(i);
        }
        replay->channels.reset();
    }
}

// What a channel's instrument and note select.
struct Selection {
    // silentInstrument when the channel's instrument index is past the song's instruments.
    const Instrument* instrument;
    const Sample* sample;
    // The sample's finetune as this play has it; null when the selection is
    // the shared stand-in.
    int8_t* finetune;
};

Selection lookup(const Replay* replay, const Channel& channel) {
    const Module* song = replay->song;
    if (channel.instrument >= song->instrumentCount) return {&silentInstrument, &silentSample, nullptr};
    const Instrument* instrument = &song->instruments[channel.instrument];
    const uint8_t slot = instrument->sampleForNote[channel.note % 96];
    const Sample* own = slot < maxSamplesPerInstrument ? instrument->samples[slot].get() : nullptr;
    if (!own) return {instrument, &silentSample, nullptr};
    return {instrument, own, &replay->finetunes[channel.instrument * maxSamplesPerInstrument + slot]};
}

int8_t finetuneOf(const Selection& selection) { return selection.finetune ? *selection.finetune : 0; }

// Every sample slot's finetune as the song holds it.
void resetFinetunes(Replay* replay) {
    // replayReset calls this on every play. Set-finetune effects write through Selection::finetune
    // into this table, never into the song.
    const Module* song = replay->song;
    for (int32_t i = 0; i < song->instrumentCount; ++i) {
        for (int32_t slot = 0; slot < maxSamplesPerInstrument; ++slot) {
            const Sample* sample = song->instruments[i].samples[slot].get();
            replay->finetunes[i * maxSamplesPerInstrument + slot] = sample ? sample->finetune : 0;
        }
    }
}

// An order entry naming no pattern still lasts 64 rows, with no cells read on any of them.
int32_t rowCountOf(const Pattern* pattern) { return pattern ? pattern->rowCount : 64; }

// The cells of the row being played, or null when its pattern has none.
const PatternCell* currentRowCells(const Replay* replay) {
    const Pattern* pattern = currentPattern(replay);
    if (!pattern || !replay->channels) return nullptr;
    // A pattern without cells shares emptyCells and is read the same way as one with cells.
    const PatternCell* cells = pattern->cells ? pattern->cells.get() : emptyCells;
    const int32_t row = replay->row.load(std::memory_order_relaxed);
    // Widened before multiplying. Row 3 of an 8-channel song starts at cell 24.
    return cells + static_cast<int64_t>(row) * replay->song->channelCount;
}

// Used on the ticks between rows. processRow does this itself because of its key-off case.
void stepEnvelopes(Channel* c, const Instrument* instrument) {
    if ((instrument->volumeEnvelopeFlags & EnvelopeFlag::on) && !c->volumeEnvelopeDone) {
        stepEnvelope(c, Envelope::volume, instrument);
    }
    if ((instrument->panningEnvelopeFlags & EnvelopeFlag::on) && !c->panningEnvelopeDone) {
        stepEnvelope(c, Envelope::panning, instrument);
    }
}

// Fades only after key-off, by the instrument's fadeout each tick, never below 0. From 300 with a
// fadeout of 256, it goes to 44, then 0.
void stepFadeout(Channel* c, const Instrument* instrument) {
    if (!c->keyOff) return;
    c->fadeoutVolume -= instrument->fadeout;
    if (c->fadeoutVolume < 0) c->fadeoutVolume = 0;
    c->updateFlags |= updateVolume;
}

}  // namespace

// Null for an order position outside the 256-entry table, for a song without patterns, or for a
// pattern number at or past patternCount.
const Pattern* currentPattern(const Replay* replay) {
    const Module* song = replay->song;
    const int32_t order = replay->orderPosition.load(std::memory_order_relaxed);
    if (order < 0 || order > 255 || !song->patterns) return nullptr;
    const int32_t index = song->orderTable[order];
    return index < song->patternCount ? &song->patterns[index] : nullptr;
}

// Channels are made only when play starts. If the finetune table cannot be allocated, the
// unique_ptr frees the replay and the function returns null. A song without instruments gets no
// table.
Replay* replayCreate(const Module* song, int32_t outputRate) {
    if (!song) return nullptr;
    std::unique_ptr<Replay> replay(new (std::nothrow) Replay{});
    if (!replay) return nullptr;
    listInit(replay.get());
    replay->song = song;
    replay->outputRate = outputRate;
    replay->tickHandler = moduleTick;
    replay->drivesVoices = true;
    const size_t slots = static_cast<size_t>(song->instrumentCount) * maxSamplesPerInstrument;
    if (slots > 0) {
        replay->finetunes.reset(new (std::nothrow) int8_t[slots]());
        if (!replay->finetunes) return nullptr;
    }
    return replay.release();
}

void replayFree(Replay* replay) {
    if (!replay) return;
    // Deleted only after moduleStop returns, so the replay is unlinked and its voices stopped
    // before its memory goes.
    std::unique_ptr<Replay> owned(replay);
    moduleStop(replay);
}

void replaySetOutputRate(Replay* replay, int32_t outputRate) {
    replay->outputRate = outputRate;
    // Recomputes samplesPerTick from the replay's current tempo at the new rate.
    moduleSetBpm(replay, replay->bpm);
}

// Expects channels already released by stopLocked. It starts at order 0, row 0, and the -1 next
// positions keep that position for the first row tick. It returns false only when the channels
// cannot be allocated.
bool replayReset(Replay* replay) {
    const Module* song = replay->song;
    replay->globalVolume = song->initialGlobalVolume;
    replay->globalVolumeSlideMemory = 0;
    replay->nextOrder = -1;
    replay->nextRow = -1;
    replay->playSeconds.store(0.0f, std::memory_order_relaxed);
    replay->speed = song->defaultSpeed;
    replay->row.store(0, std::memory_order_relaxed);
    replay->orderPosition.store(0, std::memory_order_relaxed);
    replay->samplesToNextTick = 0;
    replay->tick = 0;
    replay->patternDelayTicks = 0;
    moduleSetBpm(replay, song->defaultBpm);
    resetFinetunes(replay);
    if (song->channelCount > 0) {
        replay->channels.reset(new (std::nothrow) Channel[static_cast<size_t>(song->channelCount)]());
        if (!replay->channels) return false;
        for (int32_t i = 0; i < song->channelCount; ++i) replay->channels[i].voiceIndex = i;
    }
    return true;
}

// Playing a replay that is already playing restarts it from the top, because it is unlinked first
// and never listed twice. If the reset fails, it stays unlisted with playing at 0.
bool modulePlay(Replay* replay) {
    if (!replay) return false;
    std::lock_guard<std::mutex> lock(mixLock());
    stopLocked(replay);
    if (!replayReset(replay)) return false;
    listInsertTail(replay, &playingModules);
    replay->playing.store(1, std::memory_order_relaxed);
    return true;
}

bool moduleStop(Replay* replay) {
    if (!replay) return false;
    std::lock_guard<std::mutex> lock(mixLock());
    stopLocked(replay);
    return true;
}

void processRow(Replay* replay) {
    // Cleared so that only this row's effects can set them.
    replay->nextOrder = -1;
    replay->nextRow = -1;
    bool positionJump = false;
    const PatternCell* cells = currentRowCells(replay);
    if (!cells) return;
    const Module* song = replay->song;
    for (int32_t ch = 0; ch < song->channelCount; ++ch) {
        const PatternCell& cell = cells[ch];
        Channel* c = &replay->channels[ch];
        const bool portamento = cell.effect == Effect::tonePortamento || cell.effect == Effect::tonePortamentoVolumeSlide;
        const bool hasNote = cell.note != 0 && cell.note != keyOffNote;
        // Stored 0-based, because 0 in the cell means none. A tone portamento keeps the channel's
        // instrument and note.
        if (cell.instrument != 0 && !portamento) c->instrument = static_cast<uint8_t>(cell.instrument - 1);
        if (hasNote && !portamento) c->note = static_cast<uint8_t>(cell.note - 1);
        const Selection selected = lookup(replay, *c);
        const auto [instrument, sample, finetune] = selected;
        // Takes the channel's volume, period and panning as they were before this row changed
        // them.
        CellContext context{replay,    c,         &cell,      sample,       finetune, instrument,
                            c->volume, c->period, c->panning, &positionJump};
        c->volumeOffset = 0;
        c->updateFlags = 0;
        if (hasNote) {
            // Built from the cell's note even under portamento. Cell note 49 with relative note
            // -12 gives 36.
            c->realNote = static_cast<uint8_t>(cell.note - 1 + sample->relativeNote);
            c->notePeriod = notePeriod(song, c->realNote, finetuneOf(selected));
            // Under portamento, notePeriod is only the slide's target, and the period stays where
            // it was.
            if (!portamento) c->period = c->notePeriod;
            c->updateFlags = updateStart;
        }
        c->periodOffset = 0;
        c->updateFlags |= updateFrequency | updateVolume;
        if (cell.instrument != 0) startInstrument(c, sample);
        if (cell.volume != 0) applyVolumeColumn(c, cell.volume);
        if (cell.note == keyOffNote || cell.effect == Effect::keyOff) c->keyOff = 1;
        // Without a volume envelope, a key-off silences the channel through the envelope value.
        if (instrument->volumeEnvelopeFlags & EnvelopeFlag::on) {
            if (!c->volumeEnvelopeDone) stepEnvelope(c, Envelope::volume, instrument);
        } else if (c->keyOff) {
            c->volumeEnvelopeValue = 0;
        }
        if ((instrument->panningEnvelopeFlags & EnvelopeFlag::on) && !c->panningEnvelopeDone) {
            stepEnvelope(c, Envelope::panning, instrument);
        }
        stepFadeout(c, instrument);
        // Effects run after the envelopes and fadeout and before auto-vibrato, so the voice update
        // gets all of them.
        effectRow(context);
        stepAutoVibrato(c, instrument);
        updateVoice(c, sample, replay);
    }
}

void processTick(Replay* replay) {
    const PatternCell* cells = currentRowCells(replay);
    if (!cells) return;
    for (int32_t ch = 0; ch < replay->song->channelCount; ++ch) {
        const PatternCell& cell = cells[ch];
        Channel* c = &replay->channels[ch];
        const auto [instrument, sample, finetune] = lookup(replay, *c);
        // No row values and no position-jump flag are given on these ticks.
        CellContext context{replay, c, &cell, sample, finetune, instrument, 0, 0, 0, nullptr};
        c->volumeOffset = 0;
        c->periodOffset = 0;
        c->updateFlags = 0;
        stepEnvelopes(c, instrument);
        stepFadeout(c, instrument);
        volumeColumnTick(c, cell.volume);
        effectTick(context);
        stepAutoVibrato(c, instrument);
        updateVoice(c, sample, replay);
    }
}

namespace {

// At a row tick: the position the row's effects, or the end of the pattern,
// named for the next row tick.
void takeNextPosition(Replay* replay) {
    // Applied at the start of a row tick, before that row's cells are read.
    if (replay->nextOrder >= 0) replay->orderPosition.store(replay->nextOrder, std::memory_order_relaxed);
    if (replay->nextRow >= 0) {
        // A break may name a row the new pattern does not have: start it
        // from its first row.
        int32_t row = replay->nextRow;
        // A break to row 70 into a 64-row pattern plays row 0.
        if (row >= rowCountOf(currentPattern(replay))) row = 0;
        replay->row.store(row, std::memory_order_relaxed);
    }
}

// After a row without a jump or break: the next row, or the next order
// position's first row past the pattern's end.
void planNextRow(Replay* replay) {
    // At row 63 of a 64-row pattern at the last order position, this plays the restart position's
    // row 0 next.
    const int32_t order = replay->orderPosition.load(std::memory_order_relaxed);
    replay->nextRow = replay->row.load(std::memory_order_relaxed) + 1;
    if (replay->nextRow >= rowCountOf(currentPattern(replay))) {
        replay->nextOrder = order + 1;
        if (replay->nextOrder >= replay->song->songLength) replay->nextOrder = replay->song->restartPosition;
        replay->nextRow = 0;
    }
}

}  // namespace

// Tick 0 is the row tick. A row lasts speed plus patternDelayTicks ticks: speed 6 with a delay of
// 12 gives 18 ticks. The delay is cleared once the row ends. With speed 0, every tick is a row
// tick.
void moduleTick(Replay* replay) {
    if (replay->tick == 0) {
        takeNextPosition(replay);
        processRow(replay);
        if (replay->nextRow == -1) planNextRow(replay);
    } else {
        processTick(replay);
    }
    replay->tick += 1;
    if (replay->tick >= replay->speed + replay->patternDelayTicks) {
        replay->patternDelayTicks = 0;
        replay->tick = 0;
    }
}

// A null replay reads as 0. Each relaxed load gives one value alone, so order and row read one
// after the other may come from different ticks.
int32_t moduleGetOrder(const Replay* replay) {
    return replay ? replay->orderPosition.load(std::memory_order_relaxed) : 0;
}

int32_t moduleGetRow(const Replay* replay) { return replay ? replay->row.load(std::memory_order_relaxed) : 0; }

int32_t moduleGetMilliseconds(const Replay* replay) {
    if (!replay) return 0;
    // Truncated to whole milliseconds, so 1.2345 seconds reads as 1234.
    return static_cast<int32_t>(replay->playSeconds.load(std::memory_order_relaxed) * 1000.0f);
}
