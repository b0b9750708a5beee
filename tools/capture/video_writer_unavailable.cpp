// The video writer of a lumen-capture built where FFmpeg's libraries were
// not found: every video is refused with the reason.
#include "video_writer.h"

struct VideoEncoding {};

void VideoEncodingFree::operator()(VideoEncoding* encoding) const { delete encoding; }

std::string videoPathProblem(const char*, bool) {
    return "this lumen-capture was built without FFmpeg's libraries (libavcodec-dev, libavformat-dev, "
           "libswscale-dev) and cannot write videos";
}

Status videoOpen(VideoWriter& video, const char* path, const VideoSettings& settings) {
    video = VideoWriter{};
    return failure(videoPathProblem(path, settings.lossless));
}

// Never called: no video is ever open.
Status videoAppendFrame(VideoWriter&, const uint32_t*) { return failure(videoPathProblem(nullptr, false)); }
Status videoAppendSound(VideoWriter&, const int16_t*, size_t) { return failure(videoPathProblem(nullptr, false)); }
uint64_t videoBytesWritten(const VideoWriter&) { return 0; }
Status videoClose(VideoWriter&) { return success(); }
void videoAbandon(VideoWriter&) {}
