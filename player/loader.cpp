#include "player/loader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "audio/stream.h"
#include "audio/voices.h"
#include "core/byte_reader.h"

namespace {

// Limits of the format and of the mixer. Files beyond them are refused or
// clamped as noted where each is applied.
constexpr int32_t maxPatterns = 256;
constexpr int32_t maxInstruments = 128;
constexpr int32_t instrumentHeaderFixedBytes = 29;  // size, name, type, sample count
constexpr uint8_t packedSampleMark = 0xAD;

// Bits of a sample header's type byte.
constexpr uint8_t typeForwardLoop = 1;
constexpr uint8_t typePingPongLoop = 2;
constexpr uint8_t type16Bit = 16;


// Decodes `cellCount` packed cells. A cell is its five bytes (note,
// instrument, volume, effect, parameter), or a byte with the high bit set
// whose low five bits say which of them follow. False when the cells run past
// the reader's bytes.
bool decodeCells(PatternCell* cells, int64_t cellCount, ByteReader& in) {
    constexpr uint8_t packedCellMark = 0x80;
    constexpr int32_t cellFields = 5;
    for (int64_t c = 0; c < cellCount; ++c) {
        uint8_t field[cellFields] = {};
        const uint8_t first = in.u8();
        if (first & packedCellMark) {
            for (int32_t bit = 0; bit < cellFields; ++bit) {
                if (first & (1 << bit)) field[bit] = in.u8();
            }
        } else {
            field[0] = first;
            in.read(field + 1, cellFields - 1);
        }
        if (in.ranOut) return false;
        PatternCell& cell = cells[c];
        // 97 is key off; notes above it have no sample slot and are taken as key off too.
        cell.note = field[0] >= 97 ? keyOffNote : field[0];
        cell.instrument = field[1] > 128 ? 0 : field[1];
        cell.volume = field[2];
        cell.effect = field[3];
        cell.parameter = field[4];
    }
    return true;
}

// Reads one pattern's cells, which start where `in` stands.
Status readPatternCells(Pattern& pattern, int64_t channels, ByteReader& in) {
    const int64_t cellCount = channels * pattern.rowCount;
    // A cell takes at least one byte.
    if (static_cast<int64_t>(in.remaining()) < cellCount) {
        return failure("the file ends inside its patterns");
    }
    pattern.cells.reset(new (std::nothrow) PatternCell[static_cast<size_t>(cellCount)]());
    if (!pattern.cells) {
        return failure("out of memory");
    }
    // Read with a mark of its own for running out.
    ByteReader cells{in.data, in.size, in.position};
    if (!decodeCells(pattern.cells.get(), cellCount, cells)) {
        return failure("the file ends inside its patterns");
    }
    in.seek(cells.position);
    return success();
}

// A pattern's header: its length (not used: the header is taken to be 9
// bytes, 8 in 1.02), the packing type, the row count (in 1.02 a byte holding
// the count less one) and the size of the packed data. Gives the row count.
int32_t readPatternHeader(ByteReader& in, uint16_t version, int32_t& packedSize) {
    in.u32();
    in.u8();
    const int32_t rows = version < XmVersion::rowCountInAWord ? in.u8() + 1 : in.u16();
    packedSize = in.u16();
    return rows;
}

Status readPatterns(Module* module, ByteReader& in, int32_t filePatterns, uint16_t version) {
    const uint32_t patternHeaderBytes = version < XmVersion::rowCountInAWord ? 8 : 9;
    for (int32_t p = 0; p < filePatterns; ++p) {
        if (in.remaining() < patternHeaderBytes) {
            return failure("the file ends inside its patterns");
        }
        int32_t packedSize = 0;
        const int32_t rows = readPatternHeader(in, version, packedSize);
        if (rows < 1 || rows > maxRows) {
            return failure("a pattern has fewer than 1 or more than 256 rows");
        }
        Pattern& pattern = module->patterns[p];
        pattern.rowCount = rows;
        // A pattern without data gets no cells, so a file cannot make us
        // allocate cells it has no bytes for.
        if (packedSize == 0 || module->channelCount == 0) continue;
        if (Status read = readPatternCells(pattern, module->channelCount, in); !read) return read;
    }
    return success();
}

// Envelope indices the envelope steps rely on: at most 12 points, and the
// sustain and loop points among them; an envelope that breaks this loses the
// part that would read outside its points.
void checkEnvelope(EnvelopePoint* points, uint8_t& count, uint8_t& flags, uint8_t sustain, uint8_t loopStart,
                   uint8_t loopEnd) {
    // Values run 0..64; larger ones would overflow the 16.16 arithmetic.
    for (int32_t i = 0; i < maxEnvelopePoints; ++i) {
        if (points[i].y > 64) points[i].y = 64;
    }
    if (count > maxEnvelopePoints) count = maxEnvelopePoints;
    if (count < 2) flags = 0;
    if (sustain >= count) flags &= static_cast<uint8_t>(~EnvelopeFlag::sustain);
    if (loopStart >= count || loopEnd >= count || loopStart > loopEnd) flags &= static_cast<uint8_t>(~EnvelopeFlag::loop);
}

// Reads one 40-byte sample header; true when the data that follows is packed.
bool readSampleHeader(Sample* s, ByteReader& in) {
    s->length = in.u32();
    s->loopStart = in.u32();
    s->loopLength = in.u32();
    s->volume = in.u8();
    s->finetune = static_cast<int8_t>(in.u8());
    uint8_t type = in.u8();
    s->panning = in.u8();
    s->relativeNote = static_cast<int8_t>(in.u8());
    uint8_t reserved = in.u8();
    uint8_t name[22];
    in.read(name, 22);
    s->loopType = SampleLoop::none;
    if (type & typeForwardLoop) s->loopType = SampleLoop::forward;
    if (type & typePingPongLoop) s->loopType = SampleLoop::pingPong;
    s->bitsPerSample = (type & type16Bit) ? 16 : 8;
    if (s->loopType == SampleLoop::none) {
        s->loopStart = 0;
        s->loopLength = s->length;
    }
    if (s->bitsPerSample == 16) {
        s->length /= 2;
        s->loopStart /= 2;
        s->loopLength /= 2;
    }
    if (s->loopLength == 0) {
        s->loopStart = 0;
        s->loopLength = s->length;
        s->loopType = SampleLoop::none;
    }
    return reserved == packedSampleMark;
}

// A loop must end inside the sample: the loop tail is written at its end.
void clampLoop(Sample* s) {
    uint64_t end = static_cast<uint64_t>(s->loopStart) + s->loopLength;
    if (end <= s->length) return;
    if (s->loopStart >= s->length) {
        s->loopStart = 0;
        s->loopLength = s->length;
        s->loopType = SampleLoop::none;
    } else {
        s->loopLength = s->length - s->loopStart;
    }
}

// Packed 8-bit data: a 16-byte table and a nibble per frame. Not decoded: the
// sample is silent, its bytes are skipped.
void skipPackedSample(Sample* s, ByteReader& in) {
    constexpr uint64_t packingTableBytes = 16;
    in.seek(in.position + packingTableBytes + (static_cast<uint64_t>(s->length) + 1) / 2);
    s->length = 0;
    s->loopStart = 0;
    s->loopLength = 0;
    s->loopType = SampleLoop::none;
    s->bitsPerSample = 16;
}

// The declared size is not trusted: frames the file has no bytes for are
// dropped. Returns the bytes the sample's frames take in the file.
uint64_t keepFramesInFile(Sample* s, const ByteReader& in) {
    const uint32_t bytesPerFrame = s->bitsPerSample / 8u;
    const uint64_t storedBytes = static_cast<uint64_t>(s->length) * bytesPerFrame;
    const uint64_t available = static_cast<uint64_t>(in.remaining());
    if (storedBytes <= available) return storedBytes;
    s->length = static_cast<uint32_t>(available / bytesPerFrame);
    return static_cast<uint64_t>(s->length) * bytesPerFrame;
}

// The file's bytes, read into the frames, made 16-bit frames in place.
void widenFrames(Sample* s) {
    int16_t* frames = s->data.get();
    auto* bytes = reinterpret_cast<uint8_t*>(frames);
    if (s->bitsPerSample == 8) {
        // From the end: byte i sits at or before frame i.
        for (uint32_t i = s->length; i-- > 0;) {
            frames[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[i] << 8));
        }
        s->bitsPerSample = 16;
    } else {
        // 16-bit frames are little-endian in the file.
        for (uint32_t i = 0; i < s->length; ++i) {
            frames[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
        }
    }
}

// The file keeps each frame as its difference from the one before.
void addUpDifferences(Sample* s) {
    int16_t* frames = s->data.get();
    uint16_t previous = 0;
    for (uint32_t i = 0; i < s->length; ++i) {
        previous = static_cast<uint16_t>(previous + static_cast<uint16_t>(frames[i]));
        frames[i] = static_cast<int16_t>(previous);
    }
}

// The frame after the loop's end is the one the loop turns to, for the
// interpolation at the turn.
void writeLoopTail(Sample* s) {
    int16_t* frames = s->data.get();
    const uint32_t end = s->loopStart + s->loopLength;
    frames[end] = s->loopType == SampleLoop::pingPong ? frames[end - 1] : frames[s->loopStart];
}

// Reads (or has the sample reader supply) one sample's data.
Status readSampleData(Module* module, Sample* s, ByteReader& in, bool packed, int32_t instrumentIndex, int32_t sampleIndex) {
    if (packed) {
        skipPackedSample(s, in);
        return success();
    }
    const auto byteCount = static_cast<int32_t>(keepFramesInFile(s, in));
    clampLoop(s);
    if (s->length == 0) {
        s->bitsPerSample = 16;
        return success();
    }
    // Zero-filled: the 8 frames past the end are read by the interpolation.
    s->data.reset(new (std::nothrow) int16_t[static_cast<size_t>(s->length) + 8]());
    if (!s->data) {
        return failure("out of memory");
    }
    if (module->sampleReader) {
        module->sampleReader(s->data.get(), static_cast<uint32_t>(byteCount), s->bitsPerSample, instrumentIndex,
                             sampleIndex);
        in.seek(in.position + static_cast<uint64_t>(byteCount));
    } else {
        in.read(s->data.get(), byteCount);
    }
    widenFrames(s);
    if (!module->sampleReader) addUpDifferences(s);
    writeLoopTail(s);
    return success();
}

// Reads what follows an instrument's sample count when it has samples: the
// sample map, the envelopes, the auto-vibrato and the fadeout.
void readInstrumentSettings(Instrument& instrument, ByteReader& in) {
    in.u32();  // sample header size: taken to be 40
    in.read(instrument.sampleForNote, 96);
    for (auto& point : instrument.volumeEnvelope) {
        point.x = in.u16();
        point.y = in.u16();
    }
    for (auto& point : instrument.panningEnvelope) {
        point.x = in.u16();
        point.y = in.u16();
    }
    instrument.volumePointCount = in.u8();
    instrument.panningPointCount = in.u8();
    instrument.volumeSustainPoint = in.u8();
    instrument.volumeLoopStart = in.u8();
    instrument.volumeLoopEnd = in.u8();
    instrument.panningSustainPoint = in.u8();
    instrument.panningLoopStart = in.u8();
    instrument.panningLoopEnd = in.u8();
    instrument.volumeEnvelopeFlags = in.u8();
    instrument.panningEnvelopeFlags = in.u8();
    instrument.vibratoType = in.u8();
    instrument.vibratoSweep = in.u8();
    instrument.vibratoDepth = in.u8();
    instrument.vibratoRate = in.u8();
    instrument.fadeout = static_cast<uint16_t>(in.u16() * 2);
    checkEnvelope(instrument.volumeEnvelope, instrument.volumePointCount, instrument.volumeEnvelopeFlags,
                  instrument.volumeSustainPoint, instrument.volumeLoopStart, instrument.volumeLoopEnd);
    checkEnvelope(instrument.panningEnvelope, instrument.panningPointCount, instrument.panningEnvelopeFlags,
                  instrument.panningSustainPoint, instrument.panningLoopStart, instrument.panningLoopEnd);
}

// What an instrument's headers say of its samples' data, which follows them
// (current layout) or all the patterns (older layouts).
struct SampleDataPlan {
    int32_t sampleCount;
    bool packed[maxSamplesPerInstrument];
};

// Reads an instrument's sample headers, which follow the instrument's header.
Status readSampleHeaders(Instrument& instrument, ByteReader& in, SampleDataPlan& plan) {
    for (int32_t k = 0; k < plan.sampleCount; ++k) {
        instrument.samples[k].reset(new (std::nothrow) Sample{});
        if (!instrument.samples[k]) {
            return failure("out of memory");
        }
        plan.packed[k] = readSampleHeader(instrument.samples[k].get(), in);
    }
    return success();
}

// Reads the data of an instrument's samples, in slot order.
Status readSamplesData(Module* module, int32_t instrumentIndex, ByteReader& in, const SampleDataPlan& plan) {
    Instrument& instrument = module->instruments[instrumentIndex];
    for (int32_t k = 0; k < plan.sampleCount; ++k) {
        Status read = readSampleData(module, instrument.samples[k].get(), in, plan.packed[k], instrumentIndex, k);
        if (!read) return read;
    }
    return success();
}

// Reads one instrument's header and its sample headers; one the file has no
// bytes for stays empty.
Status readInstrumentHeaders(Module* module, int32_t instrumentIndex, ByteReader& in, const LoadLimits& limits,
                           SampleDataPlan& plan) {
    plan = SampleDataPlan{};
    const uint64_t start = in.position;
    if (in.remaining() == 0) return success();
    const uint32_t headerSize = in.u32();
    uint8_t nameAndType[23];
    in.read(nameAndType, sizeof nameAndType);
    const int32_t sampleCount = in.u16();
    const int32_t mostSamples =
        limits.samplesPerInstrument < maxSamplesPerInstrument ? limits.samplesPerInstrument : maxSamplesPerInstrument;
    if (sampleCount > mostSamples) {
        return failure("an instrument has more than " + std::to_string(mostSamples) + " samples");
    }
    plan.sampleCount = sampleCount;
    // A header that claims less than its fixed fields would make the next
    // instrument start inside this one.
    const uint64_t size = headerSize < instrumentHeaderFixedBytes ? instrumentHeaderFixedBytes : headerSize;
    Instrument& instrument = module->instruments[instrumentIndex];
    if (sampleCount > 0) readInstrumentSettings(instrument, in);
    in.seek(start + size);
    return readSampleHeaders(instrument, in, plan);
}

// The current layout: each instrument's headers, then its samples' data.
Status readInstruments(Module* module, ByteReader& in, const LoadLimits& limits) {
    for (int32_t n = 0; n < module->instrumentCount; ++n) {
        SampleDataPlan plan;
        if (Status read = readInstrumentHeaders(module, n, in, limits, plan); !read) return read;
        if (Status read = readSamplesData(module, n, in, plan); !read) return read;
    }
    return success();
}

}  // namespace

namespace {

Status readSignature(ByteReader& in) {
    constexpr char signature[] = "Extended Module: ";
    constexpr size_t signatureBytes = sizeof signature - 1;
    char found[signatureBytes];
    if (in.read(found, signatureBytes) != signatureBytes || std::memcmp(found, signature, signatureBytes) != 0) {
        return failure("not an XM file (no \"Extended Module: \" signature)");
    }
    return success();
}

// The song header's fields after the signature and the song's name, as the
// file has them.
struct SongHeader {
    uint16_t version;
    uint32_t size;  // counted from its own field on
    int32_t songLength;
    int32_t restart;
    int32_t channels;
    int32_t filePatterns;  // the patterns the file holds
    int32_t instruments;
    uint16_t flags;
    int16_t speed;
    int32_t bpm;
};

constexpr uint64_t headerSizeOffset = 60;

// Reads the song header into `header` and the order table into the Module.
Status readSongHeader(Module* module, ByteReader& in, const LoadLimits& limits, SongHeader& header) {
    constexpr uint64_t versionOffset = 58;
    constexpr size_t orderTableOffset = 80;
    constexpr size_t orderTableEnd = orderTableOffset + maxOrders;
    in.seek(versionOffset);
    header.version = in.u16();
    header.size = in.u32();
    if (in.size < orderTableEnd) {
        return failure("the file ends inside its header");
    }
    if (header.version < limits.oldestVersion) {
        char refusal[80];
        std::snprintf(refusal, sizeof refusal, "an old XM version (before %x.%02x) with another layout",
                      limits.oldestVersion >> 8, limits.oldestVersion & 0xFF);
        return failure(refusal);
    }
    header.songLength = in.u16();
    header.restart = in.u16();
    header.channels = in.u16();
    header.filePatterns = in.u16();
    header.instruments = in.u16();
    header.flags = in.u16();
    header.speed = static_cast<int16_t>(in.u16());
    header.bpm = in.u16();
    in.read(module->orderTable, maxOrders);
    return success();
}

// Refuses a song header the player cannot play; brings the rest into the
// player's limits and gives it to the Module.
Status takeSongHeader(Module* module, SongHeader header, const ByteReader& in) {
    if (header.channels > voiceCount) {
        return failure("more channels than the mixer has voices (256)");
    }
    if (header.filePatterns > maxPatterns) {
        return failure("more than 256 patterns");
    }
    // The order table has 256 entries; instruments above 128 cannot be named
    // by a pattern, so they are not read.
    if (header.songLength > maxOrders) header.songLength = maxOrders;
    if (header.restart >= header.songLength) header.restart = 0;
    if (header.instruments > maxInstruments) header.instruments = maxInstruments;
    // A tempo of 0 would make ticks endless: play at the format's default.
    if (header.bpm == 0) header.bpm = 125;
    if (header.bpm > 0x7FFF) header.bpm = 0x7FFF;
    module->flags = header.flags;
    module->defaultSpeed = header.speed < 0 ? 0x7FFF : header.speed;
    module->songLength = static_cast<int16_t>(header.songLength);
    module->restartPosition = static_cast<int16_t>(header.restart);
    module->channelCount = static_cast<int16_t>(header.channels);
    module->instrumentCount = static_cast<int16_t>(header.instruments);
    module->defaultBpm = static_cast<int16_t>(header.bpm);
    if (headerSizeOffset + static_cast<uint64_t>(header.size) > in.size) {
        return failure("the file ends inside its header");
    }
    return success();
}

// The patterns the song plays: those the order table names, and at least
// those the file holds.
int32_t patternCountOf(const Module* module, int32_t filePatterns) {
    int32_t used = 0;
    for (int32_t i = 0; i < module->songLength; ++i) {
        if (module->orderTable[i] + 1 > used) used = module->orderTable[i] + 1;
    }
    return filePatterns > used ? filePatterns : used;
}

// Zero-filled records, none for a count of 0.
template <typename Record>
Status allocateRecords(std::unique_ptr<Record[]>& records, int32_t count) {
    if (count <= 0) return success();
    records.reset(new (std::nothrow) Record[static_cast<size_t>(count)]());
    if (!records) return failure("out of memory");
    return success();
}

// The older layouts: every instrument's headers, the patterns, then the data
// of every instrument's samples.
Status readOlderLayout(Module* module, ByteReader& in, const SongHeader& header, const LoadLimits& limits) {
    SampleDataPlan plans[maxInstruments];
    for (int32_t n = 0; n < module->instrumentCount; ++n) {
        if (Status read = readInstrumentHeaders(module, n, in, limits, plans[n]); !read) return read;
    }
    if (Status read = readPatterns(module, in, header.filePatterns, header.version); !read) return read;
    for (int32_t n = 0; n < module->instrumentCount; ++n) {
        if (Status read = readSamplesData(module, n, in, plans[n]); !read) return read;
    }
    return success();
}

Status readXm(Module* module, ByteReader& in, const LoadLimits& limits) {
    if (Status read = readSignature(in); !read) return read;
    module->initialGlobalVolume = 64;
    SongHeader header{};
    if (Status read = readSongHeader(module, in, limits, header); !read) return read;
    if (Status taken = takeSongHeader(module, header, in); !taken) return taken;
    module->patternCount = patternCountOf(module, header.filePatterns);
    in.seek(headerSizeOffset + static_cast<uint64_t>(header.size));
    if (Status made = allocateRecords(module->patterns, module->patternCount); !made) return made;
    // Patterns the order table names beyond the file's play as 64 empty rows.
    for (int32_t p = header.filePatterns; p < module->patternCount; ++p) module->patterns[p].rowCount = 64;
    if (Status made = allocateRecords(module->instruments, module->instrumentCount); !made) return made;
    if (header.version < XmVersion::current) return readOlderLayout(module, in, header, limits);
    if (Status read = readPatterns(module, in, header.filePatterns, header.version); !read) return read;
    return readInstruments(module, in, limits);
}

}  // namespace

Result<Module*> moduleLoadBytes(const uint8_t* data, size_t size, SampleReader sampleReader,
                                const LoadLimits& limits) {
    std::unique_ptr<Module> module(new (std::nothrow) Module{});
    if (!module) return failure("out of memory");
    module->sampleReader = sampleReader;
    ByteReader in{data, data ? size : 0};
    if (Status read = readXm(module.get(), in, limits); !read) {
        moduleFree(module.release());
        return failureOf(read);
    }
    return success(module.release());
}

Result<Module*> moduleLoad(const char* streamName, SampleReader sampleReader) {
    Stream* stream = streamOpen(streamName);
    if (!stream) return failure("cannot open the file");
    // Read once into memory, then parsed there; bytes the stream does not
    // deliver read as zero.
    streamSeek(stream, 0, 2);
    const int32_t size = streamTell(stream);
    streamSeek(stream, 0, 0);
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    size_t got = 0;
    while (got < bytes.size()) {
        const int32_t n = streamRead(bytes.data() + got, static_cast<int32_t>(bytes.size() - got), stream);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    streamClose(stream);
    return moduleLoadBytes(bytes.data(), bytes.size(), sampleReader, showSongLimits);
}

bool moduleFree(Module* module) {
    if (!module) return false;
    std::unique_ptr<Module> owned(module);
    // Its patterns, instruments, samples and their data go with it, while
    // the mixing thread is kept out.
    std::lock_guard<std::mutex> lock(mixLock());
    owned.reset();
    return true;
}

void sampleFree(Sample* sample) {
    if (!sample) return;
    std::unique_ptr<Sample> owned(sample);
    std::lock_guard<std::mutex> lock(mixLock());
    owned.reset();
}
