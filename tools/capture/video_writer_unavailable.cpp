// The video writer of a lumen-capture built where FFmpeg's libraries were
// not found: every video is refused with the reason.
#include "video_writer.h"

struct VideoEncoding {};

void VideoEncodingFree::operator()(VideoEncoding* encoding) const { delete encoding; }

std::string videoPathProblem(const char*, bool) {
    return "this lumen-capture was built without FFmpeg's libraries (libavcodec-dev, libavformat-dev, "
           "libswscale-dev) and cannot write videos";
}

bool videoOpen(VideoWriter& video, const char* path, const VideoSettings& settings, std::string& error) {
    video = VideoWriter{};
    error = videoPathProblem(path, settings.lossless);
    return false;
}

bool videoAppendFrame(VideoWriter&, const uint32_t*, std::string&) { return false; }
bool videoAppendSound(VideoWriter&, const int16_t*, size_t, std::string&) { return false; }
uint64_t videoBytesWritten(const VideoWriter&) { return 0; }
bool videoClose(VideoWriter&, std::string&) { return true; }
void videoAbandon(VideoWriter&) {}
