#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "output_file.h"

// A video file with sound, encoded by FFmpeg's libraries as the frames and
// the sound arrive: H.264 (yuv420p) with AAC sound, or with `lossless` FFV1
// (the frames' own RGB) with FLAC sound. The container follows the file's
// extension: .mp4 or .mkv (FFV1 and FLAC only in .mkv, and .mkv only with
// them). The file is an OutputFile (output_file.h): it takes its name only
// when closed whole. Every frame is
// enlarged by a whole factor with nearest-neighbour pixels; frame k of the
// file is shown from k / fps seconds and the sound starts at 0.

struct VideoSettings {
    int32_t width = 640;  // of the frames given, 0x00RRGGBB
    int32_t height = 480;
    int32_t scale = 2;
    int32_t fps = 60;
    int32_t sampleRate = 44100;  // of the 16-bit stereo sound given
    bool lossless = false;
};

struct VideoEncoding;  // the libraries' state, private to the writer

// Frees the libraries' state with everything it holds.
struct VideoEncodingFree {
    void operator()(VideoEncoding* encoding) const;
};

struct VideoWriter {
    std::unique_ptr<VideoEncoding, VideoEncodingFree> encoding;  // null while no file is open
    OutputFile output;
    uint64_t framesWritten = 0;
};

// Returns the reason a file at `path` cannot be written with `lossless`
// (unknown extension, a lossless .mp4 or a .mkv that is not lossless), or
// an empty string when it can.
std::string videoPathProblem(const char* path, bool lossless);

// Opens the file and writes its header. Fails, with the reason, when the
// file cannot be written or an encoder is missing.
Status videoOpen(VideoWriter& video, const char* path, const VideoSettings& settings);
// Encodes one frame of settings.width x settings.height pixels.
Status videoAppendFrame(VideoWriter& video, const uint32_t* pixels);
// Encodes `count` values of sound, left then right.
Status videoAppendSound(VideoWriter& video, const int16_t* values, size_t count);
// Bytes written to the file so far.
uint64_t videoBytesWritten(const VideoWriter& video);
// Encodes what the encoders still hold, writes the file's index and closes
// it, and gives it its name. Fails, with the reason, when that fails; what
// had that name before is then left as it was. Always frees everything, also
// after an earlier failure; the writer frees it too when it goes.
Status videoClose(VideoWriter& video);

// Frees everything without finishing the file: what had its name before is
// left as it was.
void videoAbandon(VideoWriter& video);
