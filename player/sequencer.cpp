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
Module playingModules = {.next = &playingModules, .prev = &playingModules};
#pragma GCC diagnostic pop

const Sample silentSample = {};
const Instrument silentInstrument = {};

namespace {

// Every pattern without cells of its own reads these zero cells (a pattern of
// 256 rows of 256 channels fits). Nothing owns them, so nothing frees them;
// only read. Not const, so that they take no room in the program file.
PatternCell emptyCells[maxRows * voiceCount];

void stopLocked(Module* module) {
    listRemove(module);
    module->playing.store(0, std::memory_order_relaxed);
    if (module->channels) {
        for (int32_t i = 0; i < module->channelCount; ++i) voiceStop(i);
        module->channels.reset();
    }
}

// What a channel's instrument and note select.
struct Selection {
    const Instrument* instrument;
    const Sample* sample;
    // The song's own Sample record, which the set-finetune effect changes;
    // null when the selection is the shared stand-in.
    Sample* ownSample;
};

Selection lookup(const Module* module, const Channel& channel) {
    if (channel.instrument >= module->instrumentCount) return {&silentInstrument, &silentSample, nullptr};
    const Instrument* instrument = &module->instruments[channel.instrument];
    const uint8_t slot = instrument->sampleForNote[channel.note % 96];
    Sample* own = slot < maxSamplesPerInstrument ? instrument->samples[slot].get() : nullptr;
    return {instrument, own ? own : &silentSample, own};
}

int32_t rowCountOf(const Pattern* pattern) { return pattern ? pattern->rowCount : 64; }

// The cells of the row being played, or null when its pattern has none.
const PatternCell* currentRowCells(const Module* module) {
    const Pattern* pattern = currentPattern(module);
    if (!pattern || !module->channels) return nullptr;
    const PatternCell* cells = pattern->cells ? pattern->cells.get() : emptyCells;
    const int32_t row = module->row.load(std::memory_order_relaxed);
    return cells + static_cast<int64_t>(row) * module->channelCount;
}

void stepEnvelopes(Channel* c, const Instrument* instrument) {
    if ((instrument->volumeEnvelopeFlags & EnvelopeFlag::on) && !c->volumeEnvelopeDone) {
        stepEnvelope(c, Envelope::volume, instrument);
    }
    if ((instrument->panningEnvelopeFlags & EnvelopeFlag::on) && !c->panningEnvelopeDone) {
        stepEnvelope(c, Envelope::panning, instrument);
    }
}

void stepFadeout(Channel* c, const Instrument* instrument) {
    if (!c->keyOff) return;
    c->fadeoutVolume -= instrument->fadeout;
    if (c->fadeoutVolume < 0) c->fadeoutVolume = 0;
    c->updateFlags |= updateVolume;
}

}  // namespace

const Pattern* currentPattern(const Module* module) {
    const int32_t order = module->orderPosition.load(std::memory_order_relaxed);
    if (order < 0 || order > 255 || !module->patterns) return nullptr;
    const int32_t index = module->orderTable[order];
    return index < module->patternCount ? &module->patterns[index] : nullptr;
}

bool modulePlay(Module* module) {
    if (!module) return false;
    std::lock_guard<std::mutex> lock(mixLock());
    stopLocked(module);
    module->globalVolume = module->initialGlobalVolume;
    module->nextOrder = -1;
    module->nextRow = -1;
    module->playSeconds.store(0.0f, std::memory_order_relaxed);
    module->speed = module->defaultSpeed;
    module->row.store(0, std::memory_order_relaxed);
    module->orderPosition.store(0, std::memory_order_relaxed);
    module->samplesToNextTick = 0;
    module->tick = 0;
    module->patternDelayTicks = 0;
    moduleSetBpm(module, module->defaultBpm);
    if (module->channelCount > 0) {
        module->channels.reset(new (std::nothrow) Channel[static_cast<size_t>(module->channelCount)]());
        if (!module->channels) return false;
        for (int32_t i = 0; i < module->channelCount; ++i) module->channels[i].voiceIndex = i;
    }
    listInsertTail(module, &playingModules);
    module->playing.store(1, std::memory_order_relaxed);
    return true;
}

bool moduleStop(Module* module) {
    if (!module) return false;
    std::lock_guard<std::mutex> lock(mixLock());
    stopLocked(module);
    return true;
}

void processRow(Module* module) {
    module->nextOrder = -1;
    module->nextRow = -1;
    bool positionJump = false;
    const PatternCell* cells = currentRowCells(module);
    if (!cells) return;
    for (int32_t ch = 0; ch < module->channelCount; ++ch) {
        const PatternCell& cell = cells[ch];
        Channel* c = &module->channels[ch];
        const bool portamento = cell.effect == Effect::tonePortamento || cell.effect == Effect::tonePortamentoVolumeSlide;
        const bool hasNote = cell.note != 0 && cell.note != keyOffNote;
        if (cell.instrument != 0 && !portamento) c->instrument = static_cast<uint8_t>(cell.instrument - 1);
        if (hasNote && !portamento) c->note = static_cast<uint8_t>(cell.note - 1);
        const auto [instrument, sample, ownSample] = lookup(module, *c);
        CellContext context{module,    c,         &cell,     sample,       ownSample, instrument,
                            c->volume, c->period, c->panning, &positionJump};
        c->volumeOffset = 0;
        c->updateFlags = 0;
        if (hasNote) {
            c->realNote = static_cast<uint8_t>(cell.note - 1 + sample->relativeNote);
            c->notePeriod = notePeriod(module, c->realNote, sample->finetune);
            if (!portamento) c->period = c->notePeriod;
            c->updateFlags = updateStart;
        }
        c->periodOffset = 0;
        c->updateFlags |= updateFrequency | updateVolume;
        if (cell.instrument != 0) startInstrument(c, sample);
        if (cell.volume != 0) applyVolumeColumn(c, cell.volume);
        if (cell.note == keyOffNote || cell.effect == Effect::keyOff) c->keyOff = 1;
        if (instrument->volumeEnvelopeFlags & EnvelopeFlag::on) {
            if (!c->volumeEnvelopeDone) stepEnvelope(c, Envelope::volume, instrument);
        } else if (c->keyOff) {
            c->volumeEnvelopeValue = 0;
        }
        if ((instrument->panningEnvelopeFlags & EnvelopeFlag::on) && !c->panningEnvelopeDone) {
            stepEnvelope(c, Envelope::panning, instrument);
        }
        stepFadeout(c, instrument);
        effectRow(context);
        stepAutoVibrato(c, instrument);
        updateVoice(c, sample, module);
    }
}

void processTick(Module* module) {
    const PatternCell* cells = currentRowCells(module);
    if (!cells) return;
    for (int32_t ch = 0; ch < module->channelCount; ++ch) {
        const PatternCell& cell = cells[ch];
        Channel* c = &module->channels[ch];
        const auto [instrument, sample, ownSample] = lookup(module, *c);
        CellContext context{module, c, &cell, sample, nullptr, instrument, 0, 0, 0, nullptr};
        c->volumeOffset = 0;
        c->periodOffset = 0;
        c->updateFlags = 0;
        stepEnvelopes(c, instrument);
        stepFadeout(c, instrument);
        volumeColumnTick(c, cell.volume);
        effectTick(context);
        stepAutoVibrato(c, instrument);
        updateVoice(c, sample, module);
    }
}

void moduleTick(Module* module) {
    if (module->tick == 0) {
        if (module->nextOrder >= 0) module->orderPosition.store(module->nextOrder, std::memory_order_relaxed);
        if (module->nextRow >= 0) {
            // A break may name a row the new pattern does not have: start it
            // from its first row.
            int32_t row = module->nextRow;
            if (row >= rowCountOf(currentPattern(module))) row = 0;
            module->row.store(row, std::memory_order_relaxed);
        }
        processRow(module);
        if (module->nextRow == -1) {
            const int32_t order = module->orderPosition.load(std::memory_order_relaxed);
            module->nextRow = module->row.load(std::memory_order_relaxed) + 1;
            if (module->nextRow >= rowCountOf(currentPattern(module))) {
                module->nextOrder = order + 1;
                if (module->nextOrder >= module->songLength) module->nextOrder = module->restartPosition;
                module->nextRow = 0;
            }
        }
    } else {
        processTick(module);
    }
    module->tick += 1;
    if (module->tick >= module->speed + module->patternDelayTicks) {
        module->patternDelayTicks = 0;
        module->tick = 0;
    }
}

int32_t moduleGetOrder(const Module* module) {
    return module ? module->orderPosition.load(std::memory_order_relaxed) : 0;
}

int32_t moduleGetRow(const Module* module) { return module ? module->row.load(std::memory_order_relaxed) : 0; }

int32_t moduleGetMilliseconds(const Module* module) {
    if (!module) return 0;
    return static_cast<int32_t>(module->playSeconds.load(std::memory_order_relaxed) * 1000.0f);
}
