/*
 * Builds an Extended Module file in memory from the Song records. write lays down the song header,
 * then the patterns, instrument headers and sample data in the order the song's version calls for.
 * Each helper appends little-endian fields to one shared byte vector. A size or count field set at
 * or above zero is written as given; below zero, it is computed from the vectors. The header
 * helpers pad or cut by resizing against a known start, so the song header must be the first thing
 * written.
 */
#include "xm_writer.h"

#include <utility>

namespace xm {

namespace {

// Low byte first, and only the low 16 bits of `v` survive: 0x1234 goes out as 34 12, and 0x10005
// as 05 00.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Two halves, low first: 0x00010002 goes out as 02 00 01 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A fixed-size text field, cut or padded with the given byte.
void putText(std::vector<uint8_t>& out, const std::string& text, size_t size, uint8_t pad) {
    // Text longer than `size` is cut, and text that fills the field gets no terminator.
    for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : pad);
}

// Packs one cell the way trackers do: a mask byte and the fields present,
// or all five bytes when every field is there.
void packCell(std::vector<uint8_t>& out, const Cell& c) {
    // The five fields, in mask-bit order: bit 0 is the note and bit 4 the parameter.
    const uint8_t f[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
    // Bit 7 marks a packed cell, and a zero field counts as absent, so an empty cell packs to the
    // single byte 0x80.
    uint8_t mask = 0x80;
    for (int i = 0; i < 5; ++i)
        if (f[i]) mask |= static_cast<uint8_t>(1 << i);
    // With all five fields present, the plain five bytes are shorter than a mask plus five. This
    // is allowed only for a note below 0x80, because a first byte with bit 7 set would be read as
    // a mask. Note 49, instrument 1, volume 0x40, effect 0x0F and parameter 6 go out as 31 01 40
    // 0F 06.
    if (mask == 0x9F && c.note < 0x80) {
        out.insert(out.end(), f, f + 5);
        return;
    }
    out.push_back(mask);
    for (int i = 0; i < 5; ++i)
        if (f[i]) out.push_back(f[i]);
}

// The song's header: signature, names, version, the counts and the order
// table, padded to the header size.
void putSongHeader(std::vector<uint8_t>& out, const Song& s) {
    // The signature is exactly 17 characters, so no padding is added.
    putText(out, "Extended Module: ", 17, 0);
    putText(out, s.name, 20, ' ');
    out.push_back(0x1A);
    putText(out, s.tracker, 20, ' ');
    put16(out, s.version);
    put32(out, s.headerSize);
    // A negative override means the real count. The table below still holds at most 256 orders.
    put16(out, s.songLengthField >= 0 ? s.songLengthField : static_cast<uint32_t>(s.orders.size()));
    put16(out, s.restart);
    put16(out, s.channels);
    put16(out, s.patternCountField >= 0 ? s.patternCountField : static_cast<uint32_t>(s.patterns.size()));
    // The instrument count has no override and always matches what follows.
    put16(out, static_cast<uint32_t>(s.instruments.size()));
    put16(out, s.flags);
    put16(out, s.speed);
    put16(out, s.bpm);
    uint8_t table[256] = {};
    for (size_t i = 0; i < s.orders.size() && i < 256; ++i) table[i] = s.orders[i];
    out.insert(out.end(), table, table + 256);
    // The header size is counted from its own field, which starts 60 bytes in (17+20+1+20+2). The
    // default of 276 gives 336 bytes: 20 bytes of fields plus the 256-byte table. A smaller size
    // cuts the table.
    out.resize(60 + s.headerSize, 0);
}

// A pattern's header and packed cells. Version 1.02 gives the row count less
// one in a byte, in a header a byte shorter.
void putPattern(std::vector<uint8_t>& out, const Pattern& p, const Song& s) {
    // Ready-made packed data goes out untouched, so tests can write any bytes.
    std::vector<uint8_t> data = p.packed;
    if (data.empty()) {
        bool any = false;
        for (const Cell& c : p.cells) any = any || c.note || c.instrument || c.volume || c.effect || c.parameter;
        // A pattern with no nonzero field is written with no data and a packed size of 0.
        if (any) {
            // Rows times channels cells are packed, with missing cells taken as empty ones. For 64
            // rows and 2 channels that is 128 cells, so 128 bytes when all are empty. Cells beyond
            // that count are not written.
            for (int i = 0; i < p.rows * s.channels; ++i)
                packCell(data, i < static_cast<int>(p.cells.size()) ? p.cells[i] : Cell{});
        }
    }
    const bool rowCountInAByte = s.version < XmVersion::rowCountInAWord;
    // The pattern header is its 4-byte length, a packing-type byte, the row count, and a 2-byte
    // packed size: 8 bytes with a one-byte row count, 9 with a word.
    put32(out, rowCountInAByte ? 8 : 9);
    out.push_back(0);
    if (rowCountInAByte) {
        // 64 rows are stored as 63.
        out.push_back(static_cast<uint8_t>(p.rows - 1));
    } else {
        put16(out, p.rows);
    }
    put16(out, p.packedSizeField >= 0 ? p.packedSizeField : static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

void putEnvelopes(std::vector<uint8_t>& out, const Instrument& in) {
    // Twelve points per envelope, volume first, each written as two words with unused points zero:
    // 48 bytes per envelope. Points past the twelfth are not written.
    for (const Envelope* e : {&in.volume, &in.panning}) {
        for (int i = 0; i < 12; ++i) {
            const bool used = i < static_cast<int>(e->points.size());
            put16(out, used ? e->points[i].first : 0);
            put16(out, used ? e->points[i].second : 0);
        }
    }
    for (const Envelope* e : {&in.volume, &in.panning})
        out.push_back(e->count != 0xFF ? e->count : static_cast<uint8_t>(e->points.size()));
    for (const Envelope* e : {&in.volume, &in.panning}) {
        out.push_back(e->sustain);
        out.push_back(e->loopStart);
        out.push_back(e->loopEnd);
    }
    out.push_back(in.volume.flags);
    out.push_back(in.panning.flags);
}

// An instrument's header and the headers of its samples.
void putInstrumentHeaders(std::vector<uint8_t>& out, const Instrument& in) {
    const size_t start = out.size();
    const bool hasSamples = !in.samples.empty();
    // Without samples the header is exactly what is written (4+22+1+2+4 = 33). With samples, 241
    // bytes are written and the resize below pads them with 22 zeros up to 263.
    const uint32_t headerSize = in.headerSize >= 0 ? static_cast<uint32_t>(in.headerSize) : (hasSamples ? 263 : 33);
    put32(out, headerSize);
    putText(out, in.name, 22, 0);
    out.push_back(0);  // type
    put16(out, in.sampleCountField >= 0 ? in.sampleCountField : static_cast<uint32_t>(in.samples.size()));
    const uint32_t sampleHeaderSize = 40;
    // 40 is the size of one sample header as written below: 4+4+4+6+22 bytes.
    put32(out, in.sampleHeaderSizeField >= 0 ? static_cast<uint32_t>(in.sampleHeaderSizeField)
                                             : (hasSamples ? sampleHeaderSize : 0));
    if (hasSamples) {
        out.insert(out.end(), in.sampleForNote, in.sampleForNote + 96);
        putEnvelopes(out, in);
        out.push_back(in.vibratoType);
        out.push_back(in.vibratoSweep);
        out.push_back(in.vibratoDepth);
        out.push_back(in.vibratoRate);
        put16(out, in.fadeout);
    }
    // Padding or cutting is relative to `start`, so an overridden header size changes only this
    // instrument's bytes.
    out.resize(start + headerSize, 0);
    if (!hasSamples) return;
    for (const Sample& smp : in.samples) {
        // Lengths and loops are stored in bytes. A 64-frame 16-bit sample has a length of 128.
        const uint32_t unit = smp.sixteenBit ? 2 : 1;
        put32(out, smp.lengthField >= 0 ? static_cast<uint32_t>(smp.lengthField)
                                        : static_cast<uint32_t>(smp.frames.size() * unit));
        put32(out, smp.loopStart * unit);
        put32(out, smp.loopLength * unit);
        out.push_back(smp.volume);
        out.push_back(static_cast<uint8_t>(smp.finetune));
        // Loop type in bits 0-1 and bit 4 for 16-bit, so a forward-looped 16-bit sample writes
        // 0x11.
        out.push_back(static_cast<uint8_t>(smp.loop | (smp.sixteenBit ? 16 : 0)));
        out.push_back(smp.panning);
        out.push_back(static_cast<uint8_t>(smp.relativeNote));
        out.push_back(smp.reserved);
        putText(out, smp.name, 22, 0);
    }
}

// The delta-coded data of an instrument's samples, in order.
void putSampleData(std::vector<uint8_t>& out, const Instrument& in) {
    for (const Sample& smp : in.samples) {
        std::vector<uint8_t> data;
        // Each sample's deltas start from 0 and wrap modulo 256 or 65536. The 8-bit frames -100,
        // -100, 100 become 0x9C, 0x00, 0xC8.
        int32_t previous = 0;
        for (int16_t v : smp.frames) {
            if (smp.sixteenBit) {
                put16(data, static_cast<uint16_t>(v - previous));
            } else {
                data.push_back(static_cast<uint8_t>(v - previous));
            }
            previous = v;
        }
        // An override only shortens the data; a larger value writes all of it.
        if (smp.dataBytes >= 0 && static_cast<size_t>(smp.dataBytes) < data.size()) data.resize(smp.dataBytes);
        out.insert(out.end(), data.begin(), data.end());
    }
}

}  // namespace

std::vector<uint8_t> write(const Song& s) {
    std::vector<uint8_t> out;
    putSongHeader(out, s);
    // Versions below the current one keep every instrument header ahead of the patterns and all
    // sample data at the end. The current layout puts the patterns first, then each instrument's
    // header followed by its own data.
    if (s.version < XmVersion::current) {
        // The older layout: every instrument's headers, the patterns, then
        // all the sample data.
        for (const Instrument& in : s.instruments) putInstrumentHeaders(out, in);
        for (const Pattern& p : s.patterns) putPattern(out, p, s);
        for (const Instrument& in : s.instruments) putSampleData(out, in);
        return out;
    }
    for (const Pattern& p : s.patterns) putPattern(out, p, s);
    for (const Instrument& in : s.instruments) {
        putInstrumentHeaders(out, in);
        putSampleData(out, in);
    }
    return out;
}

// sampleForNote stays all zero, which sends every note to sample 0, the only one.
Instrument simpleInstrument(Sample sample) {
    Instrument in;
    in.samples.push_back(std::move(sample));
    return in;
}

Sample squareSample(int frames, bool loop) {
    Sample s;
    // Eight frames at -100, then eight at +100, for a period of 16 frames. The values fit the
    // 8-bit range.
    for (int i = 0; i < frames; ++i) s.frames.push_back(static_cast<int16_t>((i / 8) % 2 ? 100 : -100));
    if (loop) {
        s.loop = FileLoop::forward;
        s.loopStart = 0;
        // The loop is kept in frames here; it is converted to bytes when written.
        s.loopLength = frames;
    }
    return s;
}

}  // namespace xm
