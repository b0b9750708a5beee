// Compares two renders of one song, 16-bit stereo WAV files at one rate
// (xmrender's and another player's), and prints how far they agree as
// "frames_a frames_b level_a level_b correlation residual envelope":
//   frames      each file's length in frames;
//   level       each file's RMS level in dBFS (players mix at other levels);
//   correlation of the samples over the frames both have, -1 to 1;
//   residual    what is left of the first after the second, scaled by the
//               gain that fits it best, is taken away, in dB below the first
//               (-20 dB: a tenth of its amplitude differs);
//   envelope    correlation of the two level curves in dB, 50 ms a step: the
//               same notes at the same times, whatever the phase of each.
// Run: compare_renders first.wav second.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../tests/e2e/pcm_file.h"

namespace {

constexpr size_t envelopeFrames = 2205;  // 50 ms at 44100 Hz
constexpr double silenceFloor = 1e-10;   // keeps the logarithm of silence finite

// Where the samples start: behind the "data" chunk's header. 0 when the
// file is not a RIFF WAVE file or has no data chunk.
size_t dataOffset(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    constexpr size_t riffHeaderBytes = 12;
    constexpr size_t chunkHeaderBytes = 8;
    if (bytes.size() < riffHeaderBytes || std::memcmp(bytes.data(), "RIFF", 4) != 0) return 0;
    size_t at = riffHeaderBytes;
    while (at + chunkHeaderBytes <= bytes.size()) {
        uint32_t size = 0;
        for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<uint8_t>(bytes[at + 4 + static_cast<size_t>(i)]);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) return at + chunkHeaderBytes;
        at += chunkHeaderBytes + size + (size & 1);
    }
    return 0;
}

double decibels(double ratio) { return 10.0 * std::log10(ratio + silenceFloor); }

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    double meanA = 0, meanB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= static_cast<double>(a.size());
    meanB /= static_cast<double>(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    return ab / std::sqrt(aa * bb + silenceFloor);
}

// The level of each 50 ms of the first `frames` frames, in dB.
std::vector<double> levelCurve(const std::vector<int16_t>& samples, size_t frames) {
    std::vector<double> curve;
    for (size_t start = 0; start + envelopeFrames <= frames; start += envelopeFrames) {
        double sum = 0;
        for (size_t i = start * 2; i < (start + envelopeFrames) * 2; ++i) sum += double(samples[i]) * samples[i];
        curve.push_back(decibels(sum / (envelopeFrames * 2) / (32768.0 * 32768.0)));
    }
    return curve;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compare_renders first.wav second.wav\n");
        return 2;
    }
    const size_t offsetA = dataOffset(argv[1]);
    const size_t offsetB = dataOffset(argv[2]);
    if (offsetA == 0 || offsetB == 0) {
        std::fprintf(stderr, "compare_renders: %s is not a WAV file with data\n", offsetA == 0 ? argv[1] : argv[2]);
        return 1;
    }
    const std::vector<int16_t> a = readPcmSamples(argv[1], offsetA);
    const std::vector<int16_t> b = readPcmSamples(argv[2], offsetB);
    const size_t frames = std::min(a.size(), b.size()) / 2;
    double aa = 0, bb = 0, ab = 0;
    for (size_t i = 0; i < frames * 2; ++i) {
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
        ab += double(a[i]) * b[i];
    }
    const double full = 32768.0 * 32768.0 * static_cast<double>(frames * 2);
    // a - g b with the least-squares gain g = ab / bb leaves aa - ab^2 / bb.
    const double left = aa - (bb > 0 ? ab * ab / bb : 0);
    const std::vector<double> sampleA(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(frames * 2));
    const std::vector<double> sampleB(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(frames * 2));
    std::printf("%zu %zu %.2f %.2f %.4f %.2f %.4f\n", a.size() / 2, b.size() / 2, decibels(aa / full),
                decibels(bb / full), correlation(sampleA, sampleB), decibels(left / (aa + silenceFloor)),
                correlation(levelCurve(a, frames), levelCurve(b, frames)));
    return 0;
}
