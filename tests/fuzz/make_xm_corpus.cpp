// Writes the XM fuzzer's seed corpus: small songs of our own that reach the
// loader's branches (packed and plain cells, 8- and 16-bit samples, loops,
// envelopes, empty instruments, effects, the older 1.02 and 1.03 layouts, an
// instrument of more than 16 samples). Run: make_xm_corpus <folder>
#include <cstdio>
#include <string>

#include "output_file.h"
#include "xm_writer.h"

namespace {

// Every seed is written, or the run fails saying which could not be.
bool allSaved = true;

// Saves one seed as <folder>/<name>.xm through writeWholeFile; a failure is reported and
// remembered in allSaved, but the remaining seeds are still written.
void save(const std::string& folder, const char* name, const xm::Song& song) {
    std::vector<uint8_t> bytes = xm::write(song);
    std::string path = folder + "/" + name + ".xm";
    if (const Status written = writeWholeFile(path.c_str(), bytes.data(), bytes.size()); !written) {
        std::fprintf(stderr, "make_xm_corpus: %s\n", written.message.c_str());
        allSaved = false;
    }
}

// Four channels and three orders over two patterns of 16 rows; order 2 names a pattern the song
// does not hold, so the loader's filling of missing patterns is reached too.
xm::Song effectsSong() {
    xm::Song s;
    s.channels = 4;
    s.orders = {0, 1, 2};
    s.patterns.assign(2, xm::Pattern{});
    for (auto& p : s.patterns) {
        p.rows = 16;
        p.cells.assign(16 * 4, xm::Cell{});
    }
    uint8_t effects[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 25, 27, 29, 33};
    int i = 0;
    for (auto& p : s.patterns) {
        for (int r = 0; r < 16; ++r) {
            for (int c = 0; c < 4; ++c) {
                // Cells are stored row by row, four to a row: row 2, channel 3 is index 11.
                xm::Cell& cell = p.cells[r * 4 + c];
                // Every third row starts a note at 30 plus the row (row 3 gives 33), row 7 carries
                // 97, the key off of the loader test, and the other rows have no note.
                cell.note = static_cast<uint8_t>(r % 3 == 0 ? 30 + r : (r == 7 ? 97 : 0));
                cell.instrument = static_cast<uint8_t>(c % 2 + 1);
                // i counts every cell of both patterns, so volume, effect and parameter change
                // from cell to cell, and the effect list is taken in turn by i modulo its length.
                cell.volume = static_cast<uint8_t>(0x10 + (i * 7) % 0xF0);
                cell.effect = effects[i % (sizeof effects)];
                cell.parameter = static_cast<uint8_t>(i * 37);
                ++i;
            }
        }
    }
    xm::Instrument a = xm::simpleInstrument(xm::squareSample(40, true));
    a.volume.points = {{0, 64}, {4, 20}, {10, 40}, {20, 0}};
    a.volume.flags = 7;
    a.volume.sustain = 1;
    a.volume.loopStart = 1;
    a.volume.loopEnd = 2;
    a.panning.points = {{0, 0}, {8, 64}};
    a.panning.flags = 1;
    a.vibratoType = 2;
    a.vibratoDepth = 4;
    a.vibratoRate = 30;
    a.vibratoSweep = 10;
    a.fadeout = 500;
    xm::Sample wide;
    wide.sixteenBit = true;
    // Thirty 16-bit frames from -15000 up to 14000 in steps of 1000.
    for (int f = 0; f < 30; ++f) wide.frames.push_back(static_cast<int16_t>(f * 1000 - 15000));
    wide.loop = 2;
    wide.loopStart = 5;
    wide.loopLength = 20;
    xm::Instrument b;
    b.samples = {wide, xm::squareSample(12, false)};
    // Notes take slots 0, 1 and 2 in turn: note 4 gives slot 1.
    for (int n = 0; n < 96; ++n) b.sampleForNote[n] = static_cast<uint8_t>(n % 3);
    // The third instrument is empty, reaching the loader's path for an instrument with no samples.
    s.instruments = {a, b, xm::Instrument{}};
    return s;
}

// An instrument of 20 samples, each on its own notes: more than the show's
// player takes.
xm::Song manySamplesSong() {
    xm::Song s;
    s.channels = 1;
    // Filled into the song's first pattern, one cell a row for the single channel.
    s.patterns[0].rows = 8;
    // Notes 25, 34, ... up to 88, nine apart, each with instrument 1.
    for (int r = 0; r < 8; ++r) s.patterns[0].cells.push_back(xm::Cell{static_cast<uint8_t>(25 + 9 * r), 1, 0, 0, 0});
    xm::Instrument in;
    constexpr int sampleCount = 20;
    for (int k = 0; k < sampleCount; ++k) in.samples.push_back(xm::squareSample(8 + k, k % 2 == 0));
    // n * 20 / 96 spreads the 96 notes over the 20 samples: notes 0 to 4 take slot 0, note 5 takes
    // slot 1, note 95 takes slot 19.
    for (int n = 0; n < 96; ++n) in.sampleForNote[n] = static_cast<uint8_t>(n * sampleCount / 96);
    s.instruments = {in};
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_xm_corpus <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // A default Song, written as it stands.
    xm::Song minimal;
    save(folder, "minimal", minimal);
    save(folder, "effects", effectsSong());
    // The effects song again, with its flags, restart position, speed and tempo changed.
    xm::Song amiga = effectsSong();
    amiga.flags = 0;
    amiga.restart = 1;
    amiga.speed = 3;
    amiga.bpm = 200;
    save(folder, "amiga", amiga);
    xm::Song packed;
    packed.channels = 2;
    packed.patterns[0].rows = 4;
    // The pattern's bytes are given directly instead of being built from cells.
    packed.patterns[0].packed = {0x80, 0x98, 0x0C, 0x20, 61, 1, 0x40, 0x0F, 0x06, 97, 0, 0, 0, 0,
                                 0x83, 120, 200, 0x81, 96, 0x9F, 50, 1, 0x20, 4, 0x44, 0x80};
    // Set up like the packed sample of the loader's tests: a table of 16 bytes and a nibble a
    // frame, so 30 frames take 16 + 15 bytes.
    xm::Sample pk = xm::squareSample(30, true);
    pk.reserved = 0xAD;
    pk.dataBytes = 16 + 15;
    xm::Instrument in;
    in.samples = {pk, xm::squareSample(8, false)};
    packed.instruments = {in};
    save(folder, "packed", packed);
    // The older layouts, with the effects song's patterns and instruments.
    xm::Song old = effectsSong();
    old.version = XmVersion::oldest;
    save(folder, "version-1.02", old);
    old.version = XmVersion::rowCountInAWord;
    save(folder, "version-1.03", old);
    save(folder, "many-samples", manySamplesSong());
    // 1 when any seed could not be written; 2 is kept for wrong usage.
    return allSaved ? 0 : 1;
}
