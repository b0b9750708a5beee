/*
 * Checks the XM loader against songs made by the xm writer: a test writes a song, loads it through
 * the fixture within the show's or the tools' limits, and compares the Module's header, patterns,
 * instruments and samples with what was written. Broken files must be refused with a reason, short
 * files lose only what is missing, and the 1.02 and 1.03 layouts must load to the same module as
 * 1.04. The last tests load through the stream callbacks, which are global: they read from a
 * file-scope buffer and are reset when the test ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "audio/memory_file.h"
#include "audio/stream.h"
#include "player/effect_codes.h"

#include "fixture.h"

namespace {

using xm::Cell;

// Wraps one sample in a one-instrument song through simpleInstrument, leaving everything else at
// the writer's defaults.
xm::Song oneInstrumentSong(xm::Sample sample) {
    xm::Song s;
    s.instruments.push_back(xm::simpleInstrument(std::move(sample)));
    return s;
}

TEST(Loader, ReadsHeaderOrdersAndFillsMissingPatterns) {
    xm::Song s;
    s.channels = 3;
    // The orders name patterns 0, 1 and 3 while the file holds two, so the loader makes patterns
    // up to the highest order named: four in all.
    s.orders = {0, 1, 3, 1};
    s.restart = 2;
    s.flags = 0;
    s.speed = 8;
    s.bpm = 140;
    s.patterns = {xm::Pattern{}, xm::Pattern{}};
    s.patterns[1].rows = 32;
    LoadedSong song = loadSong(s);
    Module* m = song.module.get();
    ASSERT_NE(m, nullptr) << song.refusal;
    EXPECT_EQ(m->songLength, 4);
    EXPECT_EQ(m->restartPosition, 2);
    EXPECT_EQ(m->channelCount, 3);
    EXPECT_EQ(m->flags, 0);
    EXPECT_EQ(m->defaultSpeed, 8);
    EXPECT_EQ(m->defaultBpm, 140);
    EXPECT_EQ(m->patternCount, 4);
    EXPECT_EQ(m->patterns[1].rowCount, 32);
    // Patterns 2 and 3 are not in the file: 64 empty rows each, with no
    // cells of their own.
    for (int p : {2, 3}) {
        EXPECT_EQ(m->patterns[p].rowCount, 64);
        EXPECT_EQ(m->patterns[p].cells, nullptr);
    }
    // The song does not set a global volume, and playback must start at 64.
    EXPECT_EQ(m->initialGlobalVolume, 64);
}

TEST(Loader, SongLengthZeroUsesOnlyTheFilesPatterns) {
    xm::Song s;
    s.orders = {5};
    // With a song length of 0 no order is counted, so the pattern count comes from the file alone
    // even though the order list names pattern 5.
    s.songLengthField = 0;
    s.patterns = {xm::Pattern{}, xm::Pattern{}};
    LoadedSong song = loadSong(s);
    ASSERT_NE(song.module, nullptr) << song.refusal;
    EXPECT_EQ(song.module->patternCount, 2);
}

TEST(Loader, DecodesPackedAndPlainCells) {
    xm::Song s;
    s.channels = 2;
    s.patterns[0].rows = 3;
    s.patterns[0].packed = {
        0x80,                    // row 0 ch 0: empty
        0x98, 0x0C, 0x20,        // effect and parameter only
        61, 1, 0x40, 0x0F, 0x06, // plain cell: all five bytes
        97, 0, 0, 0, 0,          // key off as a plain note
        0x83, 120, 200,          // note above 97 and instrument above 128
        0x81, 96,                // the highest note
    };
    LoadedSong song = loadSong(s);
    ASSERT_NE(song.module, nullptr) << song.refusal;
    const PatternCell* c = song.module->patterns[0].cells.get();
    struct Expect {
        int index;
        PatternCell cell;
    } table[] = {
        {0, {0, 0, 0, 0, 0}},    {1, {0, 0, 0, Effect::setVolume, 0x20}}, {2, {61, 1, 0x40, Effect::setSpeedOrTempo, 0x06}},
        {3, {255, 0, 0, 0, 0}},  {4, {255, 0, 0, 0, 0}},     {5, {96, 0, 0, 0, 0}},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(c[e.index].note, e.cell.note);
        EXPECT_EQ(c[e.index].instrument, e.cell.instrument);
        EXPECT_EQ(c[e.index].volume, e.cell.volume);
        EXPECT_EQ(c[e.index].effect, e.cell.effect);
        EXPECT_EQ(c[e.index].parameter, e.cell.parameter);
    }
}

TEST(Loader, PatternDataIsReadBehindTheLastCellNotByThePackedSize) {
    xm::Song s;
    s.channels = 1;
    s.patterns = {xm::Pattern{}, xm::Pattern{}};
    s.patterns[0].rows = 1;
    s.patterns[0].packed = {0x81, 50};
    s.patterns[0].packedSizeField = 7;  // wrong: the next pattern starts after two bytes
    s.patterns[1].rows = 2;
    s.patterns[1].packed = {0x81, 40, 0x80};
    LoadedSong song = loadSong(s);
    ASSERT_NE(song.module, nullptr) << song.refusal;
    EXPECT_EQ(song.module->patterns[0].cells[0].note, 50);
    // Pattern 1 has its own row count and note only because reading went on where pattern 0's
    // cells ended.
    EXPECT_EQ(song.module->patterns[1].rowCount, 2);
    EXPECT_EQ(song.module->patterns[1].cells[0].note, 40);
}

TEST(Loader, EmptyInstrumentsAreReadAtTheirStartPlusHeaderSize) {
    xm::Song s;
    xm::Instrument empty;
    // An instrument with no samples and a header of 33 bytes; the next instrument must still be
    // found.
    empty.headerSize = 33;
    xm::Instrument padded;
    padded.headerSize = 61;  // extra bytes after the fixed fields are skipped
    xm::Sample smp = xm::squareSample(16, false);
    smp.volume = 40;
    s.instruments = {empty, padded, xm::simpleInstrument(smp)};
    LoadedSong song = loadSong(s);
    Module* m = song.module.get();
    ASSERT_NE(m, nullptr) << song.refusal;
    ASSERT_EQ(m->instrumentCount, 3);
    for (int i : {0, 1}) {
        // Every sample slot of the empty and the padded instrument stays null.
        for (const auto& slot : m->instruments[i].samples) EXPECT_EQ(slot, nullptr);
    }
    ASSERT_NE(m->instruments[2].samples[0], nullptr);
    EXPECT_EQ(m->instruments[2].samples[0]->volume, 40);
    // Only the one sample written fills a slot; the next stays null.
    EXPECT_EQ(m->instruments[2].samples[1], nullptr);
}

TEST(Loader, WidensAndDecodesSampleData) {
    xm::Sample eight;
    eight.frames = {0, 1, -1, 127, -128, 5};
    xm::Sample sixteen;
    sixteen.sixteenBit = true;
    sixteen.frames = {0, 1000, -1000, 32767, -32768, 7};
    xm::Song s;
    xm::Instrument in;
    in.samples = {eight, sixteen};
    s.instruments = {in};
    LoadedSong song = loadSong(s);
    ASSERT_NE(song.module, nullptr) << song.refusal;
    const Instrument& i = song.module->instruments[0];
    for (int k = 0; k < 2; ++k) {
        const Sample* smp = i.samples[k].get();
        const xm::Sample& source = k == 0 ? eight : sixteen;
        SCOPED_TRACE(k);
        // Both widths come out as 16-bit data: 8-bit frames are multiplied by 256, so 127 becomes
        // 32512 and -128 becomes -32768, while 16-bit frames keep their values.
        EXPECT_EQ(smp->bitsPerSample, 16);
        ASSERT_EQ(smp->length, 6u);
        for (int f = 0; f < 6; ++f) EXPECT_EQ(smp->data[f], k == 0 ? source.frames[f] * 256 : source.frames[f]);
    }
}

TEST(Loader, LoopValuesAndTheLoopTailFrame) {
    struct Case {
        const char* name;
        uint8_t loop;
        bool sixteen;
        uint32_t length, loopStart, loopLength;
        uint8_t expectType;
        uint32_t expectStart, expectLength;
        int tailFrom;  // index whose value the tail frame copies
    } cases[] = {
        {"forward 8-bit", 1, false, 857, 363, 494, 2, 363, 494, 363},
        {"no loop", 0, false, 100, 10, 20, 1, 0, 100, 0},
        {"forward with loop length 0", 1, false, 100, 40, 0, 1, 0, 100, 0},
        {"ping-pong", 2, false, 100, 20, 30, 4, 20, 30, 49},
        {"both bits: ping-pong", 3, false, 100, 20, 30, 4, 20, 30, 49},
        {"16-bit forward", 1, true, 50, 10, 40, 2, 10, 40, 10},
        {"loop past the end is cut", 1, false, 100, 60, 80, 2, 60, 40, 60},
        {"loop start past the end: no loop", 1, false, 100, 150, 10, 1, 0, 100, 0},
    };
    // Loop values 2 and 3 both give ping-pong type 4, and 1 gives forward type 2; a loop that
    // overruns is cut (60 + 80 past 100 leaves 40), and no loop, a zero loop length or a start
    // past the end gives type 1 over the whole sample.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xm::Sample smp;
        smp.sixteenBit = c.sixteen;
        // Frames run from 1 to 100 and are never 0, so a tail frame left at zero cannot pass the
        // check.
        for (uint32_t f = 0; f < c.length; ++f) smp.frames.push_back(static_cast<int16_t>(f % 100 + 1));
        smp.loop = c.loop;
        smp.loopStart = c.loopStart;
        smp.loopLength = c.loopLength;
        LoadedSong song = loadSong(oneInstrumentSong(smp));
        ASSERT_NE(song.module, nullptr) << song.refusal;
        const Sample* s = song.module->instruments[0].samples[0].get();
        EXPECT_EQ(s->length, c.length);
        EXPECT_EQ(s->loopType, c.expectType);
        EXPECT_EQ(s->loopStart, c.expectStart);
        EXPECT_EQ(s->loopLength, c.expectLength);
        // The frame just past the loop, or past the whole sample when there is no loop, copies the
        // loop start for a forward loop, the last loop frame for ping-pong (20 + 30 - 1 = 49), and
        // frame 0 without a loop.
        EXPECT_EQ(s->data[c.expectStart + c.expectLength], s->data[c.tailFrom]);
    }
}

TEST(Loader, EnvelopesFadeoutAndLimits) {
    xm::Instrument in = xm::simpleInstrument(xm::squareSample());
    in.volume.points = {{0, 64}};
    in.volume.flags = 7;  // one point: switched off
    in.panning.points = {{0, 32}, {10, 0}, {20, 64}};
    in.panning.flags = 7;
    in.panning.sustain = 5;  // beyond the points: no sustain
    in.panning.loopStart = 0;
    in.panning.loopEnd = 2;
    in.fadeout = 300;
    xm::Instrument wide = xm::simpleInstrument(xm::squareSample());
    wide.volume.points = {{0, 64}, {5, 0}};
    wide.volume.count = 200;  // more than 12 points
    wide.volume.flags = 5;
    wide.volume.loopStart = 1;
    wide.volume.loopEnd = 40;  // outside the points: no loop
    xm::Song s;
    s.instruments = {in, wide};
    LoadedSong song = loadSong(s);
    ASSERT_NE(song.module, nullptr) << song.refusal;
    const Instrument& a = song.module->instruments[0];
    // A volume envelope of one point is switched off: flags 7 come out as 0.
    EXPECT_EQ(a.volumeEnvelopeFlags, 0);
    // With the sustain point past the three points, flags 7 lose the bit of value 2 and come out
    // as 5.
    EXPECT_EQ(a.panningEnvelopeFlags, 5);
    EXPECT_EQ(a.panningPointCount, 3);
    EXPECT_EQ(a.panningEnvelope[2].x, 20);
    EXPECT_EQ(a.panningEnvelope[2].y, 64);
    // The fadeout read as 300 comes out as 600, twice the file's value.
    EXPECT_EQ(a.fadeout, 600);
    const Instrument& b = song.module->instruments[1];
    // 200 declared points are cut to 12, and the loop ending outside them leaves flags 1 of the 5
    // written.
    EXPECT_EQ(b.volumePointCount, 12);
    EXPECT_EQ(b.volumeEnvelopeFlags, 1);
}

TEST(Loader, SampleReaderSuppliesPlainValues) {
    static int calls = 0;
    static uint32_t seenBytes = 0;
    calls = 0;
    // Gets the destination, its size in bytes, the sample's bits and the instrument and sample
    // indices counted from 0; it captures nothing and keeps what it saw in statics.
    auto reader = [](void* destination, uint32_t bytes, uint8_t bits, int32_t instrument, int32_t sample) {
        ++calls;
        seenBytes = bytes;
        EXPECT_EQ(bits, 8);
        EXPECT_EQ(instrument, 0);
        EXPECT_EQ(sample, 0);
        auto* d = static_cast<int8_t*>(destination);
        for (uint32_t i = 0; i < bytes; ++i) d[i] = static_cast<int8_t>(i);
    };
    xm::Song s = oneInstrumentSong(xm::squareSample(10, false));
    std::vector<uint8_t> bytes = xm::write(s);
    Result<Module*> loaded = moduleLoadBytes(bytes.data(), bytes.size(), reader, showSongLimits);
    ModulePtr m(loaded.value);
    ASSERT_NE(m, nullptr) << loaded.message;
    EXPECT_EQ(calls, 1);
    // 10 bytes for 10 frames of 8 bits, asked for in one call.
    EXPECT_EQ(seenBytes, 10u);
    const Sample* smp = m->instruments[0].samples[0].get();
    // Taken as plain values: widened, not delta decoded.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(smp->data[i], i * 256);
}

TEST(Loader, ShortFilesLoseOnlyWhatIsMissing) {
    xm::Sample smp = xm::squareSample(1000, true);
    smp.loopStart = 500;
    smp.loopLength = 500;
    xm::Song s = oneInstrumentSong(smp);
    std::vector<uint8_t> full = xm::write(s);
    // Sample data a few bytes short: the song loads, the sample keeps what the file has.
    std::vector<uint8_t> shortData(full.begin(), full.end() - 10);
    LoadedSong m = loadBytes(shortData);
    ASSERT_NE(m.module, nullptr) << m.refusal;
    const Sample* loaded = m.module->instruments[0].samples[0].get();
    EXPECT_EQ(loaded->length, 990u);
    // The loop of frames 500 to 1000 is cut to end at the shorter length.
    EXPECT_EQ(loaded->loopStart + loaded->loopLength, 990u);
    // A last instrument header cut short: zeros, and the song still loads.
    xm::Song two = oneInstrumentSong(xm::squareSample(8, false));
    two.instruments.push_back(xm::simpleInstrument(xm::squareSample(8, false)));
    std::vector<uint8_t> bytes = xm::write(two);
    const size_t cutBytes = 8 + 40 + 100;
    ASSERT_GT(bytes.size(), cutBytes);
    bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(cutBytes), bytes.end());
    LoadedSong cut = loadBytes(bytes);
    ASSERT_NE(cut.module, nullptr) << cut.refusal;
    // The instrument whose header was cut still counts.
    EXPECT_EQ(cut.module->instrumentCount, 2);
}

TEST(Loader, PackedSamplesAreSilencedAndTheNextSampleStillReads) {
    xm::Sample packed = xm::squareSample(100, true);
    packed.reserved = 0xAD;
    packed.dataBytes = 16 + 50;  // a table and a nibble per frame
    xm::Sample plain = xm::squareSample(20, false);
    xm::Instrument in;
    in.samples = {packed, plain};
    xm::Song s;
    s.instruments = {in};
    LoadedSong song = loadSong(s);
    ASSERT_NE(song.module, nullptr) << song.refusal;
    const Instrument& i = song.module->instruments[0];
    // The packed sample stays as a silent slot of length 0 with no data; its declared bytes are
    // still passed over, so sample 1 reads its own 20 frames, each multiplied by 256.
    EXPECT_EQ(i.samples[0]->length, 0u);
    EXPECT_EQ(i.samples[0]->data, nullptr);
    ASSERT_EQ(i.samples[1]->length, 20u);
    for (int f = 0; f < 20; ++f) EXPECT_EQ(i.samples[1]->data[f], plain.frames[f] * 256);
}

// A broken file and the name its case is traced by.
struct Refusal {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<Refusal> refusals() {
    std::vector<Refusal> r;
    xm::Song base;
    base.instruments.push_back(xm::simpleInstrument(xm::squareSample()));
    std::vector<uint8_t> good = xm::write(base);

    std::vector<uint8_t> b = good;
    // One byte of the file's signature is changed.
    b[9] = 'm';
    r.push_back({"signature", b});
    r.push_back({"empty file", {}});
    // The first 200 bytes of a good song: the header ends before it is complete.
    r.push_back({"header cut off", std::vector<uint8_t>(good.begin(), good.begin() + 200)});
    // The good song with one thing changed.
    auto changed = [&](const char* name, const std::function<void(xm::Song&)>& change) {
        xm::Song song = base;
        change(song);
        r.push_back({name, xm::write(song)});
    };
    // loadBytes defaults to the show's limits, which refuse 1.02.
    changed("old version", [](xm::Song& s) { s.version = 0x0102; });
    changed("17 samples", [](xm::Song& s) { s.instruments[0].sampleCountField = 17; });
    changed("257 channels", [](xm::Song& s) { s.channels = 257; });
    changed("pattern of 0 rows", [](xm::Song& s) { s.patterns[0].rows = 0; });
    changed("pattern of 257 rows", [](xm::Song& s) { s.patterns[0].rows = 257; });
    changed("300 patterns", [](xm::Song& s) { s.patternCountField = 300; });
    xm::Song cut = base;
    cut.channels = 8;
    // Eight channels of full cells make the pattern data long enough to end inside it.
    cut.patterns[0].cells.assign(64 * 8, xm::Cell{50, 1, 0x40, Effect::vibrato, 0x44});
    std::vector<uint8_t> cutBytes = xm::write(cut);
    cutBytes.resize(336 + 9 + 100);
    r.push_back({"pattern cut off", cutBytes});
    changed("pattern with far fewer bytes than cells", [](xm::Song& s) {
        s.channels = 256;
        s.patterns[0].rows = 256;
        s.patterns[0].packed = {0x80};  // claims 65536 cells, has one byte
    });
    return r;
}

TEST(Loader, RefusesBrokenFilesWithAReason) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        LoadedSong m = loadBytes(r.bytes);
        EXPECT_EQ(m.module, nullptr);
        EXPECT_FALSE(m.refusal.empty());
    }
}

// The order list is held to 256 entries, a restart of 290 past the song's end falls back to 0, and
// a tempo of 0 becomes 125.
TEST(Loader, ClampsOrderLimitsAndGuardsTheTempo) {
    xm::Song s;
    s.orders.assign(256, 0);
    s.songLengthField = 300;
    s.restart = 290;
    s.bpm = 0;
    LoadedSong song = loadSong(s);
    ASSERT_NE(song.module, nullptr) << song.refusal;
    EXPECT_EQ(song.module->songLength, 256);
    EXPECT_EQ(song.module->restartPosition, 0);
    EXPECT_EQ(song.module->defaultBpm, 125);
}

TEST(Loader, HugeDeclaredSampleSizesAllocateOnlyWhatTheFileHas) {
    xm::Sample smp = xm::squareSample(16, false);
    // The declared length is near 4 GiB, but only 16 frames follow in the file, and the loaded
    // sample holds 16.
    smp.lengthField = 0xFFFFFFF0;
    LoadedSong song = loadSong(oneInstrumentSong(smp));
    ASSERT_NE(song.module, nullptr) << song.refusal;
    EXPECT_EQ(song.module->instruments[0].samples[0]->length, 16u);
}

// A song that fills what the layouts place differently: patterns of 1 and
// 256 rows (the ends of 1.02's row byte), an empty instrument between two
// with samples, 8- and 16-bit sample data.
xm::Song layoutSong(uint16_t version) {
    xm::Song s;
    s.version = version;
    s.channels = 2;
    s.orders = {0, 1, 2};
    s.patterns.assign(3, xm::Pattern{});
    s.patterns[0].rows = 1;
    // Two channels a row; channel 1 names instrument 3.
    s.patterns[0].cells = {Cell{49, 1, 0x40, 0, 0}, Cell{50, 3, 0, Effect::vibrato, 0x44}};
    s.patterns[1].rows = 256;
    for (int i = 0; i < 256 * 2; ++i) s.patterns[1].cells.push_back(Cell{static_cast<uint8_t>(i % 96 + 1), 1, 0, 0, 0});
    s.patterns[2].rows = 7;  // no cells: stored without data
    xm::Sample wide;
    wide.sixteenBit = true;
    wide.frames = {0, 1000, -1000, 32767, -32768, 7};
    xm::Instrument two;
    two.samples = {xm::squareSample(40, true), wide};
    // Notes alternate between the two samples.
    for (int n = 0; n < 96; ++n) two.sampleForNote[n] = static_cast<uint8_t>(n % 2);
    two.volume.points = {{0, 64}, {8, 20}};
    two.volume.flags = 1;
    two.fadeout = 77;
    // The empty instrument sits between two that have samples.
    s.instruments = {two, xm::Instrument{}, xm::simpleInstrument(xm::squareSample(24, false))};
    return s;
}

// Requires the same slots filled, the same lengths and loops, and the same data over length + 1
// frames, which takes in the loop tail frame.
void expectSameSamples(const Instrument& a, const Instrument& b) {
    for (int k = 0; k < maxSamplesPerInstrument; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(a.samples[k] == nullptr, b.samples[k] == nullptr);
        if (!a.samples[k]) continue;
        const Sample& x = *a.samples[k];
        const Sample& y = *b.samples[k];
        EXPECT_EQ(x.length, y.length);
        EXPECT_EQ(x.loopStart, y.loopStart);
        EXPECT_EQ(x.loopLength, y.loopLength);
        EXPECT_EQ(x.loopType, y.loopType);
        ASSERT_EQ(x.data == nullptr, y.data == nullptr);
        if (x.data) {
            EXPECT_EQ(std::memcmp(x.data.get(), y.data.get(), (x.length + 1) * sizeof(int16_t)), 0);
        }
    }
}

// The older layouts only move things: the same song in 1.02, 1.03 and 1.04
// loads to the same patterns, instruments and samples.
TEST(Loader, OlderLayoutsLoadTheSameSong) {
    // anySongLimits, since the show's limits refuse the older layouts.
    const LoadedSong current = loadSong(layoutSong(XmVersion::current), anySongLimits);
    ASSERT_NE(current.module, nullptr) << current.refusal;
    const Module& want = *current.module;
    for (uint16_t version : {XmVersion::oldest, XmVersion::rowCountInAWord}) {
        SCOPED_TRACE(version);
        const LoadedSong old = loadSong(layoutSong(version), anySongLimits);
        ASSERT_NE(old.module, nullptr) << old.refusal;
        const Module& got = *old.module;
        ASSERT_EQ(got.patternCount, want.patternCount);
        for (int p = 0; p < want.patternCount; ++p) {
            SCOPED_TRACE(p);
            const Pattern& a = want.patterns[p];
            ASSERT_EQ(got.patterns[p].rowCount, a.rowCount);
            ASSERT_EQ(got.patterns[p].cells == nullptr, a.cells == nullptr);
            // layoutSong has two channels, so a pattern holds rowCount * 2 cells.
            const size_t cellBytes = sizeof(PatternCell) * static_cast<size_t>(a.rowCount) * 2;
            if (a.cells) {
                EXPECT_EQ(std::memcmp(got.patterns[p].cells.get(), a.cells.get(), cellBytes), 0);
            }
        }
        ASSERT_EQ(got.instrumentCount, want.instrumentCount);
        for (int i = 0; i < want.instrumentCount; ++i) {
            SCOPED_TRACE(i);
            const Instrument& a = want.instruments[i];
            const Instrument& b = got.instruments[i];
            EXPECT_EQ(std::memcmp(a.sampleForNote, b.sampleForNote, sizeof a.sampleForNote), 0);
            EXPECT_EQ(b.volumeEnvelopeFlags, a.volumeEnvelopeFlags);
            EXPECT_EQ(b.volumeEnvelope[1].y, a.volumeEnvelope[1].y);
            EXPECT_EQ(b.fadeout, a.fadeout);
            expectSameSamples(a, b);
        }
    }
}

// An instrument of `count` samples, sample k transposed by k semitones and
// played by note k + 1.
xm::Song manySamplesSong(int count) {
    xm::Song s;
    xm::Instrument in;
    for (int k = 0; k < count; ++k) {
        in.samples.push_back(xm::squareSample(16, true));
        // relativeNote k shows which slot a note reached.
        in.samples.back().relativeNote = static_cast<int8_t>(k);
    }
    for (int n = 0; n < 96; ++n) in.sampleForNote[n] = static_cast<uint8_t>(n < count ? n : 0);
    s.instruments = {in};
    return s;
}

// What each caller accepts: the show only its own kind of song, the tools
// the older layouts and up to 32 samples an instrument.
TEST(Loader, EachCallerChoosesItsLimits) {
    struct Case {
        const char* name;
        xm::Song song;
        LoadLimits limits;
        const char* refusal;  // null: it loads
    } cases[] = {
        {"1.02 for the show", layoutSong(XmVersion::oldest), showSongLimits, "before 1.04"},
        {"1.03 for the show", layoutSong(XmVersion::rowCountInAWord), showSongLimits, "before 1.04"},
        {"1.02 for the tools", layoutSong(XmVersion::oldest), anySongLimits, nullptr},
        {"1.01 for the tools", layoutSong(0x0101), anySongLimits, "before 1.02"},
        {"16 samples for the show", manySamplesSong(16), showSongLimits, nullptr},
        {"17 samples for the show", manySamplesSong(17), showSongLimits, "more than 16 samples"},
        {"32 samples for the tools", manySamplesSong(32), anySongLimits, nullptr},
        {"33 samples for the tools", manySamplesSong(33), anySongLimits, "more than 32 samples"},
        {"a caller's limit above the slots", manySamplesSong(33), LoadLimits{XmVersion::current, 100},
         "more than 32 samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedSong song = loadSong(c.song, c.limits);
        if (!c.refusal) {
            EXPECT_NE(song.module, nullptr) << song.refusal;
            continue;
        }
        EXPECT_EQ(song.module, nullptr);
        EXPECT_NE(song.refusal.find(c.refusal), std::string::npos) << song.refusal;
    }
}

// Every one of 32 samples is the one its notes play.
TEST(Loader, NotesReachEverySlotOfALargeInstrument) {
    constexpr int count = maxSamplesPerInstrument;
    const LoadedSong song = loadSong(manySamplesSong(count), anySongLimits);
    ASSERT_NE(song.module, nullptr) << song.refusal;
    const Instrument& in = song.module->instruments[0];
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(in.samples[k], nullptr);
        EXPECT_EQ(in.samples[k]->relativeNote, k);
        // Notes 0 to count - 1 each point at their own slot.
        EXPECT_EQ(in.sampleForNote[k], k);
    }
}

// The older layouts cut short: patterns cut off are refused as in 1.04;
// sample data cut short keeps what the file has.
TEST(Loader, OlderLayoutsCutShort) {
    const std::vector<uint8_t> full = xm::write(layoutSong(XmVersion::oldest));
    const LoadedSong whole = loadSong(layoutSong(XmVersion::oldest), anySongLimits);
    ASSERT_NE(whole.module, nullptr);
    const std::vector<uint8_t> shortData(full.begin(), full.end() - 10);
    LoadedSong m = loadBytes(shortData, anySongLimits);
    ASSERT_NE(m.module, nullptr) << m.refusal;
    // The last 10 bytes are the third instrument's sample data, one byte a frame here, so it loses
    // 10 frames and the song still loads.
    EXPECT_EQ(m.module->instruments[2].samples[0]->length, whole.module->instruments[2].samples[0]->length - 10);
    // Behind the three instruments' headers, inside the patterns.
    const size_t headersBytes = 336 + 263 + 2 * 40 + 33 + 263 + 40;
    // Cut 20 bytes into the pattern data, which this layout places after the instruments; the
    // refusal must name the patterns.
    const std::vector<uint8_t> cutPatterns(full.begin(), full.begin() + headersBytes + 20);
    const LoadedSong cut = loadBytes(cutPatterns, anySongLimits);
    EXPECT_EQ(cut.module, nullptr);
    EXPECT_NE(cut.refusal.find("patterns"), std::string::npos) << cut.refusal;
}

// The show loads its song through the stream functions, always within its
// own limits: a song in an older layout never reaches its player.
std::vector<uint8_t> streamedSong;

void* streamedSongOpen(const char* /*name*/) {
    // Each open wraps the current buffer's bytes, so streamedSong must not change while a load is
    // reading it; the name is not used.
    return new MemoryFile{static_cast<int32_t>(streamedSong.size()), 0, streamedSong.data()};
}

TEST(Loader, TheShowsLoaderKeepsItsLimits) {
    // The callbacks are global; the test clears them at its end so later tests start with no
    // stream.
    setStreamCallbacks(streamedSongOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    streamedSong = xm::write(layoutSong(XmVersion::current));
    // moduleLoad takes no limits argument: the show's apply, so the 1.02 song and the 17-sample
    // song are refused with exact messages.
    Result<Module*> loaded = moduleLoad(nullptr, nullptr);
    ModulePtr current(loaded.value);
    EXPECT_NE(current, nullptr) << loaded.message;
    streamedSong = xm::write(layoutSong(XmVersion::oldest));
    loaded = moduleLoad(nullptr, nullptr);
    EXPECT_EQ(ModulePtr(loaded.value), nullptr);
    EXPECT_EQ(loaded.message, "an old XM version (before 1.04) with another layout");
    streamedSong = xm::write(manySamplesSong(17));
    loaded = moduleLoad(nullptr, nullptr);
    EXPECT_EQ(ModulePtr(loaded.value), nullptr);
    EXPECT_EQ(loaded.message, "an instrument has more than 16 samples");
    setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(Loader, NoStreamAndNullArguments) {
    setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    const Result<Module*> none = moduleLoad(nullptr, nullptr);
    // With no callbacks the open fails, giving no module and a message; moduleFree on null gives
    // false, and sampleFree on null must just return.
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.value, nullptr);
    EXPECT_EQ(none.message, "cannot open the file");
    EXPECT_FALSE(moduleFree(nullptr));
    sampleFree(nullptr);
}

}  // namespace
