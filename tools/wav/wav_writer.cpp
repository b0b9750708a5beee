#include "wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t unknownSize = 0xFFFFFFFF;
constexpr size_t headerBytes = 44;
// Bytes of the RIFF chunk ahead of the sound: "WAVE", the format chunk and
// the data chunk's own header.
constexpr uint64_t riffOverhead = headerBytes - 8;
constexpr int32_t channels = 2;
constexpr int32_t bytesPerValue = 2;
// Fewer write calls than the C library's default buffer of one page.
constexpr size_t outputBufferBytes = 1 << 16;

void put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

void fail(WavWriter& wav) {
    if (wav.error == 0) wav.error = errno != 0 ? errno : EIO;
}

std::string outputName(const WavWriter& wav) {
    return wav.ownsFile || !wav.output.path.empty() ? wav.output.path : "standard output";
}

// The first failure in the user's words: before anything could be written,
// or on the way; success while all went well.
Status describeFailure(const WavWriter& wav, bool opened) {
    if (wav.error == 0) return success();
    return failure((opened ? "writing " + outputName(wav) + " failed: " : "cannot write " + outputName(wav) + ": ") +
                   std::strerror(wav.error));
}

// `known` false writes the sizes as unknown.
void writeHeader(WavWriter& wav, bool known) {
    const bool fits = wav.dataBytes + riffOverhead <= unknownSize - 1;
    const uint32_t riffSize = known && fits ? static_cast<uint32_t>(riffOverhead + wav.dataBytes) : unknownSize;
    const uint32_t dataSize = known && fits ? static_cast<uint32_t>(wav.dataBytes) : unknownSize;
    const auto rate = static_cast<uint32_t>(wav.rate);
    uint8_t header[headerBytes] = {};
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, riffSize);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);  // size of the format chunk
    put16(header + 20, 1);   // PCM
    put16(header + 22, channels);
    put32(header + 24, rate);
    put32(header + 28, rate * channels * bytesPerValue);
    put16(header + 32, channels * bytesPerValue);
    put16(header + 34, 8 * bytesPerValue);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, dataSize);
    errno = 0;
    if (std::fwrite(header, 1, sizeof header, wav.file) != sizeof header) fail(wav);
}

Status begin(WavWriter& wav, std::FILE* file, bool owned, int32_t rate, WavBuffering buffering) {
    wav.file = file;
    wav.ownsFile = owned;
    wav.rate = rate;
    if (buffering == WavBuffering::buffered) {
        std::setvbuf(file, nullptr, _IOFBF, outputBufferBytes);
    } else {
        std::setvbuf(file, nullptr, _IONBF, 0);
    }
    // Rewriting the header needs a seekable output that is not in append
    // mode (where every write lands at the end); it starts where the output
    // stands, which for standard output need not be the file's start.
    const int descriptor = fileno(file);
    const int flags = descriptor >= 0 ? fcntl(descriptor, F_GETFL) : -1;
    wav.headerAt = std::ftell(file);
    wav.canSeekBack = flags >= 0 && (flags & O_APPEND) == 0 && wav.headerAt >= 0 &&
                      lseek(descriptor, 0, SEEK_CUR) >= 0;
    writeHeader(wav, false);
    return describeFailure(wav, true);
}

}  // namespace

Status wavOpen(WavWriter& wav, const char* path, int32_t rate, WavBuffering buffering) {
    wav = WavWriter{};
    if (Status begun = outputBegin(wav.output, path); !begun) return begun;
    errno = 0;
    std::FILE* file = std::fopen(wav.output.writePath.c_str(), "wb");
    if (file == nullptr) {
        fail(wav);
        outputAbandon(wav.output);
        return describeFailure(wav, false);
    }
    return begin(wav, file, true, rate, buffering);
}

Status wavOpenStandardOutput(WavWriter& wav, int32_t rate, WavBuffering buffering) {
    wav = WavWriter{};
    return begin(wav, stdout, false, rate, buffering);
}

bool wavAppend(WavWriter& wav, const int16_t* values, size_t count) {
    if (wav.file == nullptr || wav.error != 0) return false;
    if (count == 0) return true;
    errno = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (std::fwrite(values, bytesPerValue, count, wav.file) != count) fail(wav);
    } else {
        // Little-endian in the file whatever the machine.
        uint8_t bytes[4096];
        for (size_t done = 0; done < count && wav.error == 0;) {
            const size_t piece = count - done < sizeof bytes / 2 ? count - done : sizeof bytes / 2;
            for (size_t i = 0; i < piece; ++i) put16(bytes + i * 2, static_cast<uint16_t>(values[done + i]));
            if (std::fwrite(bytes, bytesPerValue, piece, wav.file) != piece) fail(wav);
            done += piece;
        }
    }
    wav.dataBytes += count * bytesPerValue;
    return wav.error == 0;
}

Status wavClose(WavWriter& wav) {
    if (wav.file == nullptr) return failure("writing " + outputName(wav) + " failed: it is not open");
    if (wav.error == 0 && wav.canSeekBack) {
        errno = 0;
        if (std::fseek(wav.file, wav.headerAt, SEEK_SET) != 0) fail(wav);
        else writeHeader(wav, true);
        // Standard output stays open: leave it at the end of what was written.
        const auto end = static_cast<long>(wav.headerAt + headerBytes + wav.dataBytes);
        if (wav.error == 0 && !wav.ownsFile && std::fseek(wav.file, end, SEEK_SET) != 0) fail(wav);
    }
    errno = 0;
    if (std::fflush(wav.file) != 0) fail(wav);
    if (wav.ownsFile && std::fclose(wav.file) != 0) fail(wav);
    wav.file = nullptr;
    const Status written = describeFailure(wav, true);
    if (!wav.ownsFile) return written;
    if (!written) {
        outputAbandon(wav.output);
        return written;
    }
    if (Status finished = outputFinish(wav.output); !finished) {
        wav.error = EIO;
        return finished;
    }
    return success();
}

Status wavAbandon(WavWriter& wav) {
    const Status written = describeFailure(wav, true);
    if (wav.file != nullptr) {
        if (wav.ownsFile) std::fclose(wav.file);
        else std::fflush(wav.file);
        wav.file = nullptr;
    }
    outputAbandon(wav.output);
    return written;
}
