#pragma once
// 16-bit stereo sound files of the end-to-end measurements: a render's WAV
// (past its 44-byte header) or a headerless recording.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

constexpr size_t wavHeaderBytes = 44;

// The interleaved samples of the file past `skipBytes`; empty when it cannot
// be read. A last incomplete frame is left out.
inline std::vector<int16_t> readPcmSamples(const char* path, size_t skipBytes) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    if (bytes.size() <= skipBytes) return samples;
    const size_t count = (bytes.size() - skipBytes) / 4 * 2;
    samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const auto low = static_cast<uint8_t>(bytes[skipBytes + 2 * i]);
        const auto high = static_cast<uint8_t>(bytes[skipBytes + 2 * i + 1]);
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
    }
    return samples;
}

// Whether `frames` stereo frames of `a` from frame `atA` equal those of `b`
// from frame `atB`; both must lie inside their buffers.
inline bool samePcmFrames(const std::vector<int16_t>& a, size_t atA, const std::vector<int16_t>& b, size_t atB,
                          size_t frames) {
    for (size_t i = 0; i < frames * 2; ++i) {
        if (a[atA * 2 + i] != b[atB * 2 + i]) return false;
    }
    return true;
}

// Whether any sample of `frames` stereo frames from frame `at` reaches `level`.
inline bool loudPcmFrames(const std::vector<int16_t>& samples, size_t at, size_t frames, int level) {
    for (size_t i = 0; i < frames * 2; ++i) {
        if (std::abs(samples[at * 2 + i]) >= level) return true;
    }
    return false;
}
