#pragma once
#include <cstdint>
#include <memory>

#include "player/sample.h"

// The song in memory, as the loader read it, in the form the sequencer, the
// effects and the mixer use it. Once loaded it is never written: every play
// of it keeps its own state in a Replay (player/replay.h), so one loaded
// song sounds the same on every play. Records are plain and allocated
// zero-filled; a Module owns its patterns, instruments and samples through
// its pointers, so freeing it frees them all. Empty patterns and empty sample
// slots own nothing: they read as shared all-zero stand-ins that nothing can
// free or change.

constexpr uint8_t keyOffNote = 255;

struct PatternCell {
    uint8_t note;        // 0 none, 1..96 note, keyOffNote
    uint8_t instrument;  // 0 none, 1..128
    uint8_t volume;      // volume-column byte
    uint8_t effect;
    uint8_t parameter;
};

struct Pattern {
    int32_t rowCount;
    // channelCount * rowCount, row after row; null for a pattern without
    // notes, whose rows read as zero cells.
    std::unique_ptr<PatternCell[]> cells;
};

struct EnvelopePoint {
    uint16_t x;
    uint16_t y;
};

constexpr int32_t maxRows = 256;
// Entries in a song's order table: the longest song, in order positions.
constexpr int32_t maxOrders = 256;
// Sample slots an instrument has room for: the most that trackers store in an
// XM instrument. The format's own tracker keeps 16; others save up to 32.
constexpr int32_t maxSamplesPerInstrument = 32;
constexpr int32_t maxEnvelopePoints = 12;

// Bits of Instrument::volumeEnvelopeFlags and panningEnvelopeFlags.
namespace EnvelopeFlag {
constexpr uint8_t on = 1;
constexpr uint8_t sustain = 2;
constexpr uint8_t loop = 4;
}  // namespace EnvelopeFlag

// Values of Instrument::vibratoType, the auto-vibrato's waveform.
namespace AutoVibratoWaveform {
constexpr uint8_t sine = 0;
constexpr uint8_t square = 1;
constexpr uint8_t rampDown = 2;
constexpr uint8_t rampUp = 3;
}  // namespace AutoVibratoWaveform

struct Instrument {
    // Slots beyond the instrument's samples are null: they play silentSample.
    std::unique_ptr<Sample> samples[maxSamplesPerInstrument];
    uint8_t sampleForNote[96];
    EnvelopePoint volumeEnvelope[maxEnvelopePoints];
    EnvelopePoint panningEnvelope[maxEnvelopePoints];
    uint8_t volumePointCount;
    uint8_t panningPointCount;
    uint8_t volumeSustainPoint;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panningSustainPoint;
    uint8_t panningLoopStart;
    uint8_t panningLoopEnd;
    uint8_t volumeEnvelopeFlags;
    uint8_t panningEnvelopeFlags;
    uint8_t vibratoType;
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint16_t fadeout;
};

// Stand-ins where a lookup finds no sample or instrument. Constant, so that
// no effect can change them, and owned by nothing, so that nothing frees them.
extern const Sample silentSample;
extern const Instrument silentInstrument;

// Supplies sample data in place of the stream: destination (zero-filled, room
// for length + 8 int16), size in bytes in the file, bits per sample (8 or 16),
// instrument index, sample index.
using SampleReader = void (*)(void* destination, uint32_t byteCount, uint8_t bitsPerSample,
                              int32_t instrumentIndex, int32_t sampleIndex);

// Bits of Module::flags.
namespace ModuleFlag {
constexpr uint16_t linearFrequencies = 1;  // clear: Amiga periods
}  // namespace ModuleFlag

struct Module {
    std::unique_ptr<Pattern[]> patterns;
    std::unique_ptr<Instrument[]> instruments;
    int16_t songLength;
    int16_t restartPosition;
    int16_t channelCount;
    int32_t patternCount;
    int16_t instrumentCount;
    uint16_t flags;
    int16_t defaultSpeed;
    int16_t defaultBpm;
    uint8_t orderTable[maxOrders];
    uint8_t initialGlobalVolume;
    SampleReader sampleReader;
};
