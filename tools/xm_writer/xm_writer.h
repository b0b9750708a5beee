#pragma once
// A small writer for the Extended Module format: describe a song in these
// records, get its file bytes, in the layout of the song's version (1.04, or
// the older 1.02 and 1.03). The song generator writes the show's song with
// it; the tests write their fixtures with it, and the fields ending in
// "Field" let them write the broken files a loader must refuse.
#include <cstdint>
#include <string>
#include <vector>

#include "player/loader.h"

namespace xm {

struct Cell {
    uint8_t note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
};

struct Pattern {
    int rows = 64;
    std::vector<Cell> cells;      // rows x channels; missing cells are empty
    std::vector<uint8_t> packed;  // when not empty: the packed data as is
    int packedSizeField = -1;     // -1: the real size
};

struct Envelope {
    std::vector<std::pair<uint16_t, uint16_t>> points;
    uint8_t count = 0xFF;  // 0xFF: points.size()
    uint8_t sustain = 0, loopStart = 0, loopEnd = 0, flags = 0;
};

// The loop types as the file stores them (bits 0-1 of the sample's type byte).
namespace FileLoop {
constexpr uint8_t none = 0;
constexpr uint8_t forward = 1;
constexpr uint8_t pingPong = 2;
}  // namespace FileLoop

struct Sample {
    std::string name;
    std::vector<int16_t> frames;  // plain values; written delta coded
    bool sixteenBit = false;      // otherwise frames hold -128..127
    uint32_t loopStart = 0, loopLength = 0;  // frames
    uint8_t loop = FileLoop::none;
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    uint8_t reserved = 0;
    int64_t lengthField = -1;  // -1: from frames (bytes)
    int64_t dataBytes = -1;    // -1: all of the data
};

struct Instrument {
    std::string name;
    std::vector<Sample> samples;
    uint8_t sampleForNote[96] = {};
    Envelope volume, panning;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    uint16_t fadeout = 0;
    int64_t headerSize = -1;     // -1: 263 with samples, 33 without
    int sampleCountField = -1;   // -1: samples.size()
    // Without samples trackers write 0 or 40 here; loaders ignore it then.
    int64_t sampleHeaderSizeField = -1;  // -1: 40 with samples, 0 without
};

struct Song {
    std::string name;     // padded with spaces, as trackers do
    std::string tracker;  // padded with spaces
    uint16_t version = XmVersion::current;
    uint32_t headerSize = 276;
    int channels = 2;
    std::vector<uint8_t> orders = {0};
    int songLengthField = -1;  // -1: orders.size()
    uint16_t restart = 0;
    uint16_t flags = 1;  // linear table
    uint16_t speed = 6, bpm = 125;
    std::vector<Pattern> patterns = {Pattern{}};
    int patternCountField = -1;
    std::vector<Instrument> instruments;
};

// The file's bytes.
std::vector<uint8_t> write(const Song& song);

// An instrument with one sample on every note.
Instrument simpleInstrument(Sample sample);

// A square wave of 8-bit frames, looped over its whole length when `loop`.
Sample squareSample(int frames = 64, bool loop = true);

}  // namespace xm
