/*
 * Encodes the captured frames and their sound through FFmpeg's libraries into one file: MP4 with
 * H.264 and AAC, or Matroska with FFV1 and FLAC. videoOpen checks the name, begins the output's
 * temporary file and, through startFile, sets up the muxer, both encoders with their streams and
 * frames, and the header. videoAppendFrame enlarges each frame pixel for pixel and, for H.264,
 * converts it to YUV before encoding it. videoAppendSound gathers interleaved 16-bit values until
 * a whole encoder block is ready. videoClose encodes what is left, drains both encoders, writes
 * the trailer, and finishes or abandons the output. Every FFmpeg object lives in one VideoEncoding
 * that VideoEncodingFree releases.
 */
#include "video_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

// Owned by VideoWriter's pointer and released by VideoEncodingFree. `picture` may be the same
// frame as `enlarged`, which the release checks for.
struct VideoEncoding {
    VideoSettings settings;
    AVFormatContext* format = nullptr;
    AVCodecContext* videoCodec = nullptr;
    AVCodecContext* soundCodec = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    AVFrame* enlarged = nullptr;  // the frame enlarged, 0x00RRGGBB
    AVFrame* picture = nullptr;   // what the video encoder takes (for FFV1 the enlarged frame itself)
    SwsContext* toYuv = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    std::vector<int16_t> pendingSound;  // less than one sound frame's worth, interleaved
    int soundFrameSize = 0;             // stereo frames in each block the sound encoder takes
    int64_t soundSamplesSent = 0;       // per channel, to the encoder
    // The trailer is written only after a header.
    bool headerWritten = false;
};

namespace {

// The sound is stereo, and the values arrive interleaved: left, right.
constexpr int soundChannels = 2;
// Visually lossless for the show's flat colours and sharp edges.
constexpr const char* h264Quality = "18";
// 192 kbit/s for both channels together, AAC only.
constexpr int64_t aacBitRate = 192000;

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_make_error_string(text, sizeof text, code);
    return text;
}

// The text must be strictly longer than the ending, so ".mp4" on its own gives no muxer.
bool endsWith(const std::string& text, const char* ending) {
    const size_t length = std::strlen(ending);
    return text.size() > length && text.compare(text.size() - length, length, ending) == 0;
}

// The muxer's name for the file's extension, or nullptr.
const char* muxerFor(const char* path) {
    // The match is case-sensitive: "show.MP4" gets nullptr and is refused.
    const std::string name = path;
    if (endsWith(name, ".mp4")) return "mp4";
    if (endsWith(name, ".mkv")) return "matroska";
    return nullptr;
}

// Sends `frame` (nullptr: the end) to `codec` and writes every packet it has
// ready into `stream`.
Status encode(VideoEncoding& encoding, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    // Sends a frame, then takes packets until the encoder answers EAGAIN (it wants more input) or
    // EOF (it has been drained after the end).
    int code = avcodec_send_frame(codec, frame);
    if (code < 0) return failure(std::string("encoding failed: ") + describe(code));
    for (;;) {
        code = avcodec_receive_packet(codec, encoding.packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return success();
        if (code < 0) return failure(std::string("encoding failed: ") + describe(code));
        // An encoder that pads its last block with silence would make the
        // sound outlast the picture; the file ends where the sound given ends.
        if (codec == encoding.soundCodec && encoding.packet->pts != AV_NOPTS_VALUE) {
            // For example, with 10000 samples sent and a packet at 9216 lasting 1024, only 784 are
            // left, so the packet's duration becomes 784.
            const int64_t left = encoding.soundSamplesSent - encoding.packet->pts;
            encoding.packet->duration = std::clamp<int64_t>(left, 0, encoding.packet->duration);
        }
        // The muxer may change a stream's time base when it writes the header, so packets are
        // moved from the encoder's time base to the stream's.
        av_packet_rescale_ts(encoding.packet, codec->time_base, stream->time_base);
        encoding.packet->stream_index = stream->index;
        code = av_interleaved_write_frame(encoding.format, encoding.packet);
        if (code < 0) return failure(std::string("writing failed: ") + describe(code));
    }
}

// Returns nullptr when either allocation fails; av_frame_free also sets the pointer to null.
AVFrame* makeFrame(AVPixelFormat pixelFormat, int width, int height) {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) return nullptr;
    frame->format = pixelFormat;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) av_frame_free(&frame);
    return frame;
}

// The encoder called `name` with a context to set up.
Result<AVCodecContext*> makeCodec(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) return failure(std::string("FFmpeg's libraries have no ") + name + " encoder");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) return failure("out of memory");
    return success(context);
}

// Starts the encoder set up in `context` and gives the file a stream for it.
Result<AVStream*> startCodec(VideoEncoding& encoding, AVCodecContext* context) {
    // Must be set before avcodec_open2 so that the encoder puts its headers into the container
    // instead of into the stream.
    if ((encoding.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int code = avcodec_open2(context, context->codec, nullptr); code < 0) {
        return failure(std::string("cannot start the ") + context->codec->name + " encoder: " + describe(code));
    }
    AVStream* stream = avformat_new_stream(encoding.format, nullptr);
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, context) < 0) {
        return failure("out of memory");
    }
    // A starting value only; the muxer may replace it in avformat_write_header.
    stream->time_base = context->time_base;
    return success(stream);
}

Status openVideoCodec(VideoEncoding& encoding) {
    const VideoSettings& settings = encoding.settings;
    const Result<AVCodecContext*> made = makeCodec(settings.lossless ? "ffv1" : "libx264");
    if (!made) return failureOf(made);
    AVCodecContext* context = encoding.videoCodec = made.value;
    // The video is the frame enlarged `scale` times in both directions.
    context->width = settings.width * settings.scale;
    context->height = settings.height * settings.scale;
    context->time_base = AVRational{1, settings.fps};
    context->framerate = AVRational{settings.fps, 1};
    context->thread_count = 0;  // as many as there are cores
    if (settings.lossless) {
        // The frames' own RGB, in version 3 of the format, which encodes
        // slices in parallel.
        context->pix_fmt = AV_PIX_FMT_0RGB32;
        context->level = 3;
    } else {
        // Limited-range BT.709 4:2:0, matching the conversion set up below.
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->color_range = AVCOL_RANGE_MPEG;
        context->colorspace = AVCOL_SPC_BT709;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
        av_opt_set(context->priv_data, "preset", "medium", 0);
        av_opt_set(context->priv_data, "crf", h264Quality, 0);
    }
    const Result<AVStream*> started = startCodec(encoding, context);
    if (!started) return failureOf(started);
    encoding.videoStream = started.value;
    encoding.videoStream->avg_frame_rate = context->framerate;

    // 0x00RRGGBB in native 32-bit words, the layout the captured pixels are copied in.
    encoding.enlarged = makeFrame(AV_PIX_FMT_0RGB32, context->width, context->height);
    if (settings.lossless) {
        // FFV1 takes the RGB frame as it is, so no conversion is needed and both pointers share
        // one frame.
        encoding.picture = encoding.enlarged;
    } else {
        encoding.picture = makeFrame(AV_PIX_FMT_YUV420P, context->width, context->height);
        // Converts at the same size: only the pixel format changes.
        encoding.toYuv = sws_getContext(context->width, context->height, AV_PIX_FMT_0RGB32, context->width,
                                        context->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND,
                                        nullptr, nullptr, nullptr);
        if (encoding.toYuv != nullptr) {
            // Full-range RGB into the limited-range BT.709 the stream is marked with.
            sws_setColorspaceDetails(encoding.toYuv, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                     sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
        }
    }
    // All allocations are checked together here; whatever was made before a failure is freed by
    // VideoEncodingFree.
    if (encoding.enlarged == nullptr || encoding.picture == nullptr || (!settings.lossless && encoding.toYuv == nullptr)) {
        return failure("out of memory");
    }
    return success();
}

Status openSoundCodec(VideoEncoding& encoding) {
    const VideoSettings& settings = encoding.settings;
    const Result<AVCodecContext*> made = makeCodec(settings.lossless ? "flac" : "aac");
    if (!made) return failureOf(made);
    AVCodecContext* context = encoding.soundCodec = made.value;
    // FLAC keeps the 16-bit values as they are; FFmpeg's AAC encoder takes
    // planar floats only.
    context->sample_fmt = settings.lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
    context->sample_rate = settings.sampleRate;
    context->time_base = AVRational{1, settings.sampleRate};
    // The default layout for two channels.
    av_channel_layout_default(&context->ch_layout, soundChannels);
    if (!settings.lossless) context->bit_rate = aacBitRate;
    const Result<AVStream*> started = startCodec(encoding, context);
    if (!started) return failureOf(started);
    encoding.soundStream = started.value;

    encoding.sound = av_frame_alloc();
    if (encoding.sound == nullptr) return failure("out of memory");
    encoding.sound->format = context->sample_fmt;
    // Encoders that take any number of frames get blocks of the usual size.
    constexpr int anySizeBlock = 4096;
    // An encoder that reports a frame size of 1024 gets blocks of 1024 stereo frames; one that
    // reports 0 takes any size and gets 4096.
    encoding.soundFrameSize = context->frame_size > 0 ? context->frame_size : anySizeBlock;
    encoding.sound->nb_samples = encoding.soundFrameSize;
    av_channel_layout_copy(&encoding.sound->ch_layout, &context->ch_layout);
    // The buffer is sized for a full block; encodeSound lowers nb_samples only for a shorter last
    // block.
    if (av_frame_get_buffer(encoding.sound, 0) < 0) return failure("out of memory");
    return success();
}

// Encodes `frames` stereo frames from the front of the pending sound.
Status encodeSound(VideoEncoding& encoding, int frames) {
    // `frames` is never more than soundFrameSize, the size the buffer was made for.
    AVFrame* sound = encoding.sound;
    // The encoder may still hold a reference to the previous block, so a fresh buffer is taken
    // when needed.
    if (av_frame_make_writable(sound) < 0) return failure("out of memory");
    sound->nb_samples = frames;
    const int16_t* values = encoding.pendingSound.data();
    if (sound->format == AV_SAMPLE_FMT_S16) {
        // For FLAC, the 16-bit interleaved values are copied as they are.
        std::memcpy(sound->data[0], values, static_cast<size_t>(frames) * soundChannels * sizeof(int16_t));
    } else {
        constexpr float fullScale = 32768.0f;
        for (int channel = 0; channel < soundChannels; ++channel) {
            auto* plane = reinterpret_cast<float*>(sound->data[channel]);
            // For AAC, the values are split into one float plane per channel: -32768 becomes -1.0
            // and 32767 about 0.99997.
            for (int i = 0; i < frames; ++i) plane[i] = values[i * soundChannels + channel] / fullScale;
        }
    }
    // Counted in samples per channel, since the sound encoder's time base is 1/sampleRate; encode
    // also uses the running total to trim the last packet.
    sound->pts = encoding.soundSamplesSent;
    encoding.soundSamplesSent += frames;
    // Only the encoded frames leave the front; any rest stays for the next block.
    encoding.pendingSound.erase(encoding.pendingSound.begin(),
                                encoding.pendingSound.begin() + static_cast<ptrdiff_t>(frames) * soundChannels);
    return encode(encoding, encoding.soundCodec, encoding.soundStream, sound);
}

// Makes the file's writer for `path`, the encoders and their streams, opens
// the temporary at `writePath` and writes the header into it.
Status startFile(VideoEncoding& encoding, const char* path, const char* writePath) {
    encoding.packet = av_packet_alloc();
    // The muxer is chosen from the real name, since the temporary writePath need not end in .mp4
    // or .mkv.
    int code = avformat_alloc_output_context2(&encoding.format, nullptr, muxerFor(path), writePath);
    if (code < 0 || encoding.packet == nullptr) return failure("out of memory");
    if (Status opened = openVideoCodec(encoding); !opened) return opened;
    if (Status opened = openSoundCodec(encoding); !opened) return opened;
    // The file is opened after both streams exist and before the header, which is its first write.
    code = avio_open(&encoding.format->pb, writePath, AVIO_FLAG_WRITE);
    if (code < 0) return failure(std::string("cannot write ") + path + ": " + describe(code));
    AVDictionary* options = nullptr;
    // The index at the front, so that players start before the whole file is in.
    if (!encoding.settings.lossless) av_dict_set(&options, "movflags", "+faststart", 0);
    code = avformat_write_header(encoding.format, &options);
    av_dict_free(&options);
    if (code < 0) return failure(std::string("cannot write ") + path + ": " + describe(code));
    encoding.headerWritten = true;
    return success();
}

}  // namespace

// Frees the encoders, the frames, the packet and the converter, then closes the file's handle,
// since freeing the format context does not close it.
void VideoEncodingFree::operator()(VideoEncoding* encoding) const {
    if (encoding == nullptr) return;
    avcodec_free_context(&encoding->videoCodec);
    avcodec_free_context(&encoding->soundCodec);
    // When picture and enlarged are the same frame (FFV1), it is freed only once, on the next
    // line.
    if (encoding->picture != encoding->enlarged) av_frame_free(&encoding->picture);
    av_frame_free(&encoding->enlarged);
    av_frame_free(&encoding->sound);
    av_packet_free(&encoding->packet);
    sws_freeContext(encoding->toYuv);
    if (encoding->format != nullptr) {
        avio_closep(&encoding->format->pb);
        avformat_free_context(encoding->format);
    }
    delete encoding;
}

// Returns an empty string when the name suits the kind asked for: .mp4 only for lossy videos, and
// .mkv only for lossless ones.
std::string videoPathProblem(const char* path, bool lossless) {
    const char* muxer = muxerFor(path);
    if (muxer == nullptr) return std::string("cannot tell the kind of video from ") + path + ": name it .mp4 or .mkv";
    if (lossless && std::strcmp(muxer, "mp4") == 0) {
        return std::string("a lossless video is written as .mkv, not ") + path;
    }
    // One kind of file for each name: .mp4 is the one to share, .mkv the
    // exact one to keep.
    if (!lossless && std::strcmp(muxer, "matroska") == 0) {
        return std::string("a .mkv video is written lossless: add --lossless for ") + path +
               " (FFV1 and FLAC, every frame and sample exact), or name it .mp4 for H.264 and AAC";
    }
    return {};
}

Status videoOpen(VideoWriter& video, const char* path, const VideoSettings& settings) {
    // Starts from an empty writer, so a failure leaves nothing open.
    video = VideoWriter{};
    if (std::string problem = videoPathProblem(path, settings.lossless); !problem.empty()) return failure(problem);
    // The libraries' own chatter (encoder statistics) would break the progress bar.
    av_log_set_level(AV_LOG_ERROR);
    // With nothrow, a failed allocation gives nullptr instead of an exception.
    std::unique_ptr<VideoEncoding, VideoEncodingFree> encoding(new (std::nothrow) VideoEncoding);
    if (encoding == nullptr) return failure("out of memory");
    encoding->settings = settings;
    if (Status begun = outputBegin(video.output, path); !begun) return begun;
    // The kind of file comes from its name; the bytes go to the temporary,
    // which the MP4 writer also reads back to move its index to the front.
    if (Status started = startFile(*encoding, path, video.output.writePath.c_str()); !started) {
        // The encoding is freed first, closing its handle on the temporary, before the temporary
        // is abandoned.
        encoding.reset();
        outputAbandon(video.output);
        return started;
    }
    video.encoding = std::move(encoding);
    return success();
}

// `pixels` holds settings.height rows of settings.width pixels. Enlarging is nearest-neighbour: at
// scale 2, video row 5 reads source row 2, and column 7 reads source column 3.
Status videoAppendFrame(VideoWriter& video, const uint32_t* pixels) {
    VideoEncoding& encoding = *video.encoding;
    const VideoSettings& settings = encoding.settings;
    AVFrame* enlarged = encoding.enlarged;
    if (av_frame_make_writable(enlarged) < 0) return failure("out of memory");
    for (int y = 0; y < enlarged->height; ++y) {
        const uint32_t* source = pixels + static_cast<ptrdiff_t>(y / settings.scale) * settings.width;
        auto* row = reinterpret_cast<uint32_t*>(enlarged->data[0] + static_cast<ptrdiff_t>(y) * enlarged->linesize[0]);
        for (int x = 0; x < enlarged->width; ++x) row[x] = source[x / settings.scale];
    }
    AVFrame* picture = encoding.picture;
    // There is no converter for lossless videos, where the enlarged frame is encoded as it is.
    if (encoding.toYuv != nullptr) {
        if (av_frame_make_writable(picture) < 0) return failure("out of memory");
        sws_scale(encoding.toYuv, enlarged->data, enlarged->linesize, 0, enlarged->height, picture->data,
                  picture->linesize);
    }
    // Timestamps count frames, matching the 1/fps time base; framesWritten goes up only after the
    // frame is encoded.
    picture->pts = static_cast<int64_t>(video.framesWritten);
    if (Status encoded = encode(encoding, encoding.videoCodec, encoding.videoStream, picture); !encoded) {
        return encoded;
    }
    ++video.framesWritten;
    return success();
}

// `count` counts values, not stereo frames. Only whole blocks are encoded: with blocks of 1024 and
// 1500 frames pending, one block is sent and 476 frames wait.
Status videoAppendSound(VideoWriter& video, const int16_t* values, size_t count) {
    VideoEncoding& encoding = *video.encoding;
    encoding.pendingSound.insert(encoding.pendingSound.end(), values, values + count);
    const int frameSize = encoding.soundFrameSize;
    while (encoding.pendingSound.size() >= static_cast<size_t>(frameSize) * soundChannels) {
        if (Status encoded = encodeSound(encoding, frameSize); !encoded) return encoded;
    }
    return success();
}

uint64_t videoBytesWritten(const VideoWriter& video) {
    // Gives 0 once the file is closed or was never opened; it is used for the progress line's
    // size.
    if (video.encoding == nullptr || video.encoding->format->pb == nullptr) return 0;
    return static_cast<uint64_t>(std::max<int64_t>(0, avio_tell(video.encoding->format->pb)));
}

// Encodes the last short block, drains the video and then the sound encoder, and writes the
// trailer, each only if everything before it succeeded. The file's handle is closed whatever
// happened, and the first error is the one returned.
Status videoClose(VideoWriter& video) {
    VideoEncoding* encoding = video.encoding.get();
    if (encoding == nullptr) return success();
    // Counted in stereo frames; a partial block is sent only if any is pending.
    const auto pending = static_cast<int>(encoding->pendingSound.size() / soundChannels);
    Status ended = pending == 0 ? success() : encodeSound(*encoding, pending);
    if (ended) ended = encode(*encoding, encoding->videoCodec, encoding->videoStream, nullptr);
    if (ended) ended = encode(*encoding, encoding->soundCodec, encoding->soundStream, nullptr);
    if (ended && encoding->headerWritten) {
        if (const int code = av_write_trailer(encoding->format); code < 0) {
            ended = failure(std::string("writing failed: ") + describe(code));
        }
    }
    if (encoding->format->pb != nullptr) {
        const int code = avio_closep(&encoding->format->pb);
        if (ended && code < 0) ended = failure(std::string("writing failed: ") + describe(code));
    }
    // The encoding is freed before outputFinish or outputAbandon, so nothing of it still holds the
    // temporary.
    video.encoding.reset();
    if (!ended) {
        outputAbandon(video.output);
        return ended;
    }
    return outputFinish(video.output);
}

void videoAbandon(VideoWriter& video) {
    // Nothing is drained and no trailer is written: the encoders are freed, and then the temporary
    // is abandoned.
    video.encoding.reset();
    outputAbandon(video.output);
}
