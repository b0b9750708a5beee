#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "output_file.h"

// A 16-bit stereo PCM WAV written as it is made, block by block, so that
// memory does not grow with its length.
//
// The header goes first with its two sizes marked unknown (0xFFFFFFFF, as
// streaming encoders write and as sox and ffmpeg read: up to the end of the
// stream). On closing, where the output can seek back (a file, or standard
// output sent to a file), the real sizes replace them; on a pipe they stay
// unknown. They also stay unknown when the sound outgrows the format's 32-bit
// sizes. A named file is written as an OutputFile (output_file.h): it takes
// its name only when closed whole.
struct WavWriter {
    std::FILE* file = nullptr;
    OutputFile output;            // the named file being written; empty for standard output
    bool ownsFile = false;        // false for standard output, which stays open
    bool canSeekBack = false;     // the header can be rewritten at `headerAt`
    long headerAt = 0;            // where the header starts in the output
    int32_t rate = 0;
    uint64_t dataBytes = 0;
    // The system's reason for the first failed write, 0 while all went well:
    // appends stop at it, and closing tells it.
    int error = 0;
};

// How the sound reaches the output: through a buffer of the C library's,
// for a writer that appends small pieces; or straight, for one that appends
// large ones, which the buffer would only copy once more.
enum class WavBuffering { buffered, straight };

// Opens `path` for writing; refused, with the reason, when it cannot be made,
// is refused (output_file.h) or the header cannot be written.
Status wavOpen(WavWriter& wav, const char* path, int32_t rate, WavBuffering buffering = WavBuffering::buffered);
// The same on standard output.
Status wavOpenStandardOutput(WavWriter& wav, int32_t rate, WavBuffering buffering = WavBuffering::buffered);

// Appends `count` values, left then right. False once any write has failed;
// later appends write nothing.
bool wavAppend(WavWriter& wav, const int16_t* values, size_t count);

// Fills in the sizes where the output allows it and closes it (standard
// output is flushed, not closed); a named file then takes its name. The
// reason when any write failed: a named file then leaves what had that name
// before as it was.
Status wavClose(WavWriter& wav);

// Closes the output without keeping it: a named file leaves what had that
// name before as it was (standard output is flushed, what went out stays).
// Gives the reason of a write that had failed.
Status wavAbandon(WavWriter& wav);
