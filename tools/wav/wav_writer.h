#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// A 16-bit stereo PCM WAV written as it is made, block by block, so that
// memory does not grow with its length.
//
// The header goes first with its two sizes marked unknown (0xFFFFFFFF, as
// streaming encoders write and as sox and ffmpeg read: up to the end of the
// stream). On closing, where the output can seek back (a file, or standard
// output sent to a file), the real sizes replace them; on a pipe they stay
// unknown. They also stay unknown when the sound outgrows the format's 32-bit
// sizes.
struct WavWriter {
    std::FILE* file = nullptr;
    bool ownsFile = false;        // false for standard output, which stays open
    bool canSeekBack = false;     // the header can be rewritten at `headerAt`
    long headerAt = 0;            // where the header starts in the output
    int32_t rate = 0;
    uint64_t dataBytes = 0;
    int error = 0;                // errno of the first failure, 0 while all went well
};

// How the sound reaches the output: through a buffer of the C library's,
// for a writer that appends small pieces; or straight, for one that appends
// large ones, which the buffer would only copy once more.
enum class WavBuffering { buffered, straight };

// Opens `path` for writing; false (with wav.error set) when it cannot be
// made or the header cannot be written.
bool wavOpen(WavWriter& wav, const char* path, int32_t rate, WavBuffering buffering = WavBuffering::buffered);
// The same on standard output.
bool wavOpenStandardOutput(WavWriter& wav, int32_t rate, WavBuffering buffering = WavBuffering::buffered);

// Appends `count` values, left then right. False once any write has failed;
// later appends write nothing.
bool wavAppend(WavWriter& wav, const int16_t* samples, size_t count);

// Fills in the sizes where the output allows it and closes it (standard
// output is flushed, not closed). False when any write failed.
bool wavClose(WavWriter& wav);
