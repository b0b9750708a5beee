#include "player/loader.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "audio/stream.h"
#include "audio/voices.h"
#include "core/byte_reader.h"
#include "player/sequencer.h"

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

char loadError[160] = "";

void setError(const char* text) {
    std::strncpy(loadError, text, sizeof loadError - 1);
    loadError[sizeof loadError - 1] = 0;
}

// Decodes channelCount x rowCount packed cells from `bytes`; returns the bytes
// used, or -1 when the cells run past the bytes the file has.
int64_t decodeCells(PatternCell* cells, int64_t cellCount, const uint8_t* bytes, int64_t available) {
    int64_t at = 0;
    for (int64_t c = 0; c < cellCount; ++c) {
        if (at >= available) return -1;
        uint8_t b = bytes[at++];
        uint8_t field[5] = {};
        if (b & 0x80) {
            for (int bit = 0; bit < 5; ++bit) {
                if (!(b & (1 << bit))) continue;
                if (at >= available) return -1;
                field[bit] = bytes[at++];
            }
        } else {
            if (at + 4 > available) return -1;
            field[0] = b;
            std::memcpy(field + 1, bytes + at, 4);
            at += 4;
        }
        PatternCell& cell = cells[c];
        // 97 is key off; notes above it have no sample slot and are taken as key off too.
        cell.note = field[0] >= 97 ? keyOffNote : field[0];
        cell.instrument = field[1] > 128 ? 0 : field[1];
        cell.volume = field[2];
        cell.effect = field[3];
        cell.parameter = field[4];
    }
    return at;
}

bool readPatterns(Module* module, ByteReader& in, int32_t filePatterns) {
    const int64_t channels = module->channelCount;
    for (int32_t p = 0; p < filePatterns; ++p) {
        const uint64_t start = in.position;
        if (in.remaining() < 9) {
            setError("the file ends inside its patterns");
            return false;
        }
        in.u32();  // header length: taken to be 9
        in.u8();   // packing type
        int32_t rows = in.u16();
        int32_t packedSize = in.u16();
        if (rows < 1 || rows > maxRows) {
            setError("a pattern has fewer than 1 or more than 256 rows");
            return false;
        }
        Pattern& pattern = module->patterns[p];
        pattern.rowCount = rows;
        // A pattern without data gets no cells, so a file cannot make us
        // allocate cells it has no bytes for.
        if (packedSize == 0 || channels == 0) continue;
        const int64_t cellCount = channels * rows;
        // A cell takes at least one byte, five at most.
        int64_t want = cellCount * 5;
        int64_t have = static_cast<int64_t>(in.remaining());
        if (have < cellCount) {
            setError("the file ends inside its patterns");
            return false;
        }
        int64_t take = want < have ? want : have;
        pattern.cells.reset(new (std::nothrow) PatternCell[static_cast<size_t>(cellCount)]());
        if (!pattern.cells) {
            setError("out of memory");
            return false;
        }
        int64_t used = decodeCells(pattern.cells.get(), cellCount, in.data + in.position, take);
        if (used < 0) {
            setError("the file ends inside its patterns");
            return false;
        }
        in.seek(start + 9 + static_cast<uint64_t>(used));
    }
    return true;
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

// Reads (or has the sample reader supply) one sample's data. The declared
// size is not trusted: frames the file has no bytes for are dropped.
bool readSampleData(Module* module, Sample* s, ByteReader& in, bool packed, int32_t instrumentIndex, int32_t sampleIndex) {
    const uint32_t bytesPerFrame = s->bitsPerSample / 8u;
    uint64_t storedBytes = static_cast<uint64_t>(s->length) * bytesPerFrame;
    if (packed) {
        // Packed 8-bit data: a 16-byte table and a nibble per frame. Not
        // decoded: the sample is silent, its bytes are skipped.
        uint64_t packedBytes = 16 + (static_cast<uint64_t>(s->length) + 1) / 2;
        in.seek(in.position + packedBytes);
        s->length = 0;
        s->loopStart = 0;
        s->loopLength = 0;
        s->loopType = SampleLoop::none;
        s->bitsPerSample = 16;
        return true;
    }
    uint64_t available = static_cast<uint64_t>(in.remaining());
    if (storedBytes > available) {
        s->length = static_cast<uint32_t>(available / bytesPerFrame);
        storedBytes = static_cast<uint64_t>(s->length) * bytesPerFrame;
    }
    clampLoop(s);
    if (s->length == 0) {
        s->bitsPerSample = 16;
        return true;
    }
    // Zero-filled: the 8 frames past the end are read by the interpolation.
    s->data.reset(new (std::nothrow) int16_t[static_cast<size_t>(s->length) + 8]());
    if (!s->data) {
        setError("out of memory");
        return false;
    }
    int16_t* frames = s->data.get();
    const int32_t byteCount = static_cast<int32_t>(storedBytes);
    if (module->sampleReader) {
        module->sampleReader(frames, static_cast<uint32_t>(byteCount), s->bitsPerSample, instrumentIndex, sampleIndex);
        in.seek(in.position + static_cast<uint64_t>(byteCount));
    } else {
        in.read(frames, byteCount);
    }
    if (s->bitsPerSample == 8) {
        // Widen in place from the end: byte i sits at or before frame i.
        auto* bytes = reinterpret_cast<uint8_t*>(frames);
        for (uint32_t i = s->length; i-- > 0;) {
            frames[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[i] << 8));
        }
        s->bitsPerSample = 16;
    } else {
        // 16-bit frames are little-endian in the file.
        auto* bytes = reinterpret_cast<uint8_t*>(frames);
        for (uint32_t i = 0; i < s->length; ++i) {
            frames[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
        }
    }
    if (!module->sampleReader) {
        uint16_t previous = 0;
        for (uint32_t i = 0; i < s->length; ++i) {
            previous = static_cast<uint16_t>(previous + static_cast<uint16_t>(frames[i]));
            frames[i] = static_cast<int16_t>(previous);
        }
    }
    const uint32_t end = s->loopStart + s->loopLength;
    frames[end] = s->loopType == SampleLoop::pingPong ? frames[end - 1] : frames[s->loopStart];
    return true;
}

bool readInstruments(Module* module, ByteReader& in) {
    for (int32_t n = 0; n < module->instrumentCount; ++n) {
        Instrument& instrument = module->instruments[n];
        const uint64_t start = in.position;
        // Instruments the file has no bytes for stay empty.
        if (in.remaining() == 0) continue;
        uint32_t headerSize = in.u32();
        uint8_t name[23];
        in.read(name, 23);
        int32_t sampleCount = in.u16();
        if (sampleCount > maxSamplesPerInstrument) {
            setError("an instrument has more than 16 samples");
            return false;
        }
        instrument.sampleCount = sampleCount;
        // A header that claims less than its fixed fields would make the next
        // instrument start inside this one.
        const uint64_t size = headerSize < instrumentHeaderFixedBytes ? instrumentHeaderFixedBytes : headerSize;
        if (sampleCount == 0) {
            in.seek(start + size);
            continue;
        }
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
        checkEnvelope(instrument.volumeEnvelope, instrument.volumePointCount, instrument.volumeEnvelopeFlags, instrument.volumeSustainPoint,
                      instrument.volumeLoopStart, instrument.volumeLoopEnd);
        checkEnvelope(instrument.panningEnvelope, instrument.panningPointCount, instrument.panningEnvelopeFlags, instrument.panningSustainPoint,
                      instrument.panningLoopStart, instrument.panningLoopEnd);
        in.seek(start + size);

        bool packed[maxSamplesPerInstrument] = {};
        for (int32_t k = 0; k < sampleCount; ++k) {
            instrument.samples[k].reset(new (std::nothrow) Sample{});
            if (!instrument.samples[k]) {
                instrument.sampleCount = k;
                setError("out of memory");
                return false;
            }
            packed[k] = readSampleHeader(instrument.samples[k].get(), in);
        }
        for (int32_t k = 0; k < sampleCount; ++k) {
            if (!readSampleData(module, instrument.samples[k].get(), in, packed[k], n, k)) return false;
        }
    }
    return true;
}

}  // namespace

const char* moduleLoadError() { return loadError; }

namespace {

bool readXm(Module* module, ByteReader& in) {
    char signature[17];
    if (in.read(signature, 17) != 17 || std::memcmp(signature, "Extended Module: ", 17) != 0) {
        setError("not an XM file (no \"Extended Module: \" signature)");
        return false;
    }
    module->tickHandler = moduleTick;
    module->initialGlobalVolume = 64;

    in.seek(58);
    const uint16_t version = in.u16();
    const uint32_t headerSize = in.u32();
    if (in.size < 80 + 256) {
        setError("the file ends inside its header");
        return false;
    }
    if (version < 0x0104) {
        setError("an old XM version (before 1.04) with another layout");
        return false;
    }
    int32_t songLength = in.u16();
    int32_t restart = in.u16();
    int32_t channels = in.u16();
    int32_t filePatterns = in.u16();
    int32_t instruments = in.u16();
    module->flags = in.u16();
    module->defaultSpeed = static_cast<int16_t>(in.u16());
    int32_t bpm = in.u16();
    in.read(module->orderTable, 256);

    if (channels > voiceCount) {
        setError("more channels than the mixer has voices (256)");
        return false;
    }
    if (filePatterns > maxPatterns) {
        setError("more than 256 patterns");
        return false;
    }
    // The order table has 256 entries; instruments above 128 cannot be named
    // by a pattern, so they are not read.
    if (songLength > 256) songLength = 256;
    if (restart >= songLength) restart = 0;
    if (instruments > maxInstruments) instruments = maxInstruments;
    // A tempo of 0 would make ticks endless: play at the format's default.
    if (bpm == 0) bpm = 125;
    if (bpm > 0x7FFF) bpm = 0x7FFF;
    if (module->defaultSpeed < 0) module->defaultSpeed = 0x7FFF;
    module->songLength = static_cast<int16_t>(songLength);
    module->restartPosition = static_cast<int16_t>(restart);
    module->channelCount = static_cast<int16_t>(channels);
    module->instrumentCount = static_cast<int16_t>(instruments);
    module->defaultBpm = static_cast<int16_t>(bpm);

    int32_t used = 0;
    for (int32_t i = 0; i < songLength; ++i) {
        if (module->orderTable[i] + 1 > used) used = module->orderTable[i] + 1;
    }
    module->usedPatternCount = used;
    module->patternCount = filePatterns > used ? filePatterns : used;
    if (60 + static_cast<uint64_t>(headerSize) > in.size) {
        setError("the file ends inside its header");
        return false;
    }
    in.seek(60 + static_cast<uint64_t>(headerSize));

    if (module->patternCount > 0) {
        module->patterns.reset(new (std::nothrow) Pattern[static_cast<size_t>(module->patternCount)]());
        if (!module->patterns) {
            setError("out of memory");
            return false;
        }
    }
    if (!readPatterns(module, in, filePatterns)) return false;
    for (int32_t p = filePatterns; p < module->patternCount; ++p) module->patterns[p].rowCount = 64;

    if (module->instrumentCount > 0) {
        module->instruments.reset(new (std::nothrow) Instrument[static_cast<size_t>(module->instrumentCount)]());
        if (!module->instruments) {
            setError("out of memory");
            return false;
        }
    }
    return readInstruments(module, in);
}

}  // namespace

Module* moduleLoadBytes(const uint8_t* data, size_t size, SampleReader sampleReader) {
    std::unique_ptr<Module> module(new (std::nothrow) Module{});
    if (!module) {
        setError("out of memory");
        return nullptr;
    }
    module->next = module.get();
    module->prev = module.get();
    module->sampleReader = sampleReader;
    ByteReader in{data, data ? size : 0};
    if (!readXm(module.get(), in)) {
        moduleFree(module.release());
        return nullptr;
    }
    loadError[0] = 0;
    return module.release();
}

Module* moduleLoad(const char* streamName, SampleReader sampleReader) {
    Stream* stream = streamOpen(streamName);
    if (!stream) {
        setError("cannot open the file");
        return nullptr;
    }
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
    return moduleLoadBytes(bytes.data(), bytes.size(), sampleReader);
}

bool moduleFree(Module* module) {
    if (!module) return false;
    std::unique_ptr<Module> owned(module);
    moduleStop(module);
    // Its patterns, instruments, samples and their data go with it, while
    // the mixing thread is kept out.
    std::lock_guard<std::mutex> lock(mixLock);
    owned.reset();
    return true;
}

void sampleFree(Sample* sample) {
    if (!sample) return;
    std::unique_ptr<Sample> owned(sample);
    std::lock_guard<std::mutex> lock(mixLock);
    owned.reset();
}
