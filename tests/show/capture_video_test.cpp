// lumen-capture --video run as a user runs it, its files read back with
// FFmpeg's command-line programs: the streams' kinds, sizes and timing, and
// in the lossless file exactly the frames and the sound of the same run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture_tool_support.h"
#include "png_writer.h"

namespace {

using namespace capture_tool;

// Three seconds from the first on, at 60 frames per second.
constexpr const char* stretch = "--from 1 --to 4";
// Starting at 1 s at 60 frames per second makes frame 60 the first, and the PNG names count from
// it.
constexpr int firstFrame = 60;
// Three seconds at 60 per second.
constexpr int frameCount = 180;
constexpr double seconds = 3.0;
// The most that the sound's end may lie from the video's end.
constexpr double frameSeconds = 1.0 / 60;

// What a command prints to standard output.
std::string outputOf(const std::string& command) {
    std::string text;
    // When popen fails, the result is the empty string.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

bool haveFfmpegPrograms() {
    // The shell's status is 0 only when both programs are found.
    return std::system("command -v ffprobe >/dev/null && command -v ffmpeg >/dev/null") == 0;
}

using Stream = std::map<std::string, std::string>;

// Each stream's properties as ffprobe names them, in the file's order.
std::vector<Stream> probeStreams(const fs::path& file) {
    // Each property comes out as one key=value line, and every stream's lines begin with its
    // index.
    std::istringstream lines(outputOf(
        "ffprobe -v error -show_entries stream=index,start_time,codec_type,codec_name,pix_fmt,width,height,r_frame_rate,"
        "sample_fmt,sample_rate,channels -of default=noprint_wrappers=1 '" +
        file.string() + "'"));
    std::vector<Stream> streams;
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        // An index line starts a new stream. Lines before the first index are dropped.
        if (key == "index") streams.emplace_back();
        if (!streams.empty()) streams.back()[key] = line.substr(equals + 1);
    }
    return streams;
}

// Counts packets and keeps the latest end time, per stream index.
struct StreamTiming {
    int packets = 0;
    double end = 0;
};

// How many packets each stream has and where the last one ends. (A stream's
// start is read from the file's index instead: an AAC stream's first packet
// holds the encoder's lead-in, before 0, which the index cuts off.)
std::map<int, StreamTiming> probeTiming(const fs::path& file) {
    std::istringstream lines(outputOf("ffprobe -v error -show_entries packet=stream_index,pts_time,duration_time "
                                      "-of csv=print_section=0 '" +
                                      file.string() + "'"));
    std::map<int, StreamTiming> timing;
    std::string line;
    while (std::getline(lines, line)) {
        int index = 0;
        double pts = 0;
        double duration = 0;
        // Lines whose times ffprobe gives as N/A do not parse as three numbers and are skipped.
        if (std::sscanf(line.c_str(), "%d,%lf,%lf", &index, &pts, &duration) != 3) continue;
        StreamTiming& stream = timing[index];
        ++stream.packets;
        // Taking the maximum makes packets stored out of time order harmless.
        stream.end = std::max(stream.end, pts + duration);
    }
    return timing;
}

// Runs the tool for the stretch and checks the two streams' kinds and timing.
void captureAndProbe(const fs::path& folder, const std::string& arguments, const Stream& expectedVideo,
                     const Stream& expectedSound) {
    // A skip or fatal failure here ends only this helper, so callers must check for it themselves.
    if (!fs::exists(modelPath)) GTEST_SKIP() << "no model file at " << modelPath;
    if (!haveFfmpegPrograms()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
    fs::copy_file(modelPath, folder / "spikigbox.3ds");
    const int code = runCapture(folder, std::string(stretch) + " " + arguments);
    const std::vector<char> output = readBytes(folder / "output.txt");
    // A tool built without FFmpeg says so; that counts as a skip, not a failure.
    if (std::string(output.begin(), output.end()).find("built without FFmpeg") != std::string::npos) {
        GTEST_SKIP() << "lumen-capture was built without FFmpeg's libraries";
    }
    ASSERT_EQ(code, 0) << std::string(output.begin(), output.end());

    // "file" is not a probe property: it names the file to probe and is left out of the comparison
    // below.
    const fs::path file = folder / expectedVideo.at("file");
    const std::vector<Stream> streams = probeStreams(file);
    // The video stream is expected first and the sound second.
    ASSERT_EQ(streams.size(), 2u);
    for (const auto& [key, value] : expectedVideo) {
        if (key != "file") {
            EXPECT_EQ(streams[0].at(key), value) << key;
        }
    }
    // at() throws when ffprobe did not report a key, and the test framework counts that as a
    // failure.
    for (const auto& [key, value] : expectedSound) EXPECT_EQ(streams[1].at(key), value) << key;

    std::map<int, StreamTiming> timing = probeTiming(file);
    EXPECT_EQ(timing[0].packets, frameCount);
    EXPECT_EQ(std::stod(streams[0].at("start_time")), 0);
    EXPECT_EQ(std::stod(streams[1].at("start_time")), 0);
    EXPECT_NEAR(timing[0].end, seconds, 1e-3);
    // The sound may end up to one frame away from the video's end, either side.
    EXPECT_NEAR(timing[1].end, timing[0].end, frameSeconds);
}

TEST(CaptureVideo, Mp4HoldsH264AndAacInStep) {
    const fs::path folder = freshFolder("lumen-capture-video-mp4");
    captureAndProbe(folder, "--scale 1 --video show.mp4",
                    {{"file", "show.mp4"},
                     {"codec_type", "video"},
                     {"codec_name", "h264"},
                     {"pix_fmt", "yuv420p"},
                     {"width", "640"},
                     {"height", "480"},
                     {"r_frame_rate", "60/1"}},
                    {{"codec_type", "audio"}, {"codec_name", "aac"}, {"sample_rate", "44100"}, {"channels", "2"}});
    // The folder is kept after a failure, so the run's files stay for a look.
    if (!HasFailure()) fs::remove_all(folder);
}

TEST(CaptureVideo, LosslessMkvHoldsExactlyTheFramesAndTheSound) {
    const fs::path folder = freshFolder("lumen-capture-video-mkv");
    // Without --scale the frames are expected at 1280 by 960, twice the PNG size.
    captureAndProbe(folder, "--video show.mkv --lossless --frames-dir frames --wav show.wav",
                    {{"file", "show.mkv"},
                     {"codec_type", "video"},
                     {"codec_name", "ffv1"},
                     {"width", "1280"},
                     {"height", "960"},
                     {"r_frame_rate", "60/1"}},
                    {{"codec_type", "audio"},
                     {"codec_name", "flac"},
                     {"sample_fmt", "s16"},
                     {"sample_rate", "44100"},
                     {"channels", "2"}});
    // Skips and fatal failures inside captureAndProbe do not end this test, so it stops here
    // itself.
    if (HasFatalFailure() || IsSkipped()) return;

    // Every decoded frame is its PNG frame with each pixel doubled both ways.
    constexpr int scale = 2;
    constexpr int width = 640 * scale;
    constexpr int height = 480 * scale;
    // Each video frame goes to standard output as raw RGB: 1280 × 960 × 3 bytes.
    const std::string decode = "ffmpeg -v error -i '" + (folder / "show.mkv").string() +
                               "' -map 0:v:0 -f rawvideo -pix_fmt rgb24 -";
    FILE* pipe = popen(decode.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<unsigned char> decoded(static_cast<size_t>(width) * height * 3);
    int frames = 0;
    int framesDiffering = 0;
    // A short final read ends the loop, so only whole frames are compared.
    while (std::fread(decoded.data(), 1, decoded.size(), pipe) == decoded.size()) {
        char name[64];
        // The first decoded frame is compared with frame-000060.png, the next with
        // frame-000061.png, and so on.
        std::snprintf(name, sizeof name, "frame-%06d.png", firstFrame + frames);
        ++frames;
        std::vector<uint32_t> frame;
        int pngWidth = 0;
        int pngHeight = 0;
        ASSERT_TRUE(readFramePng((folder / "frames" / name).c_str(), frame, pngWidth, pngHeight)) << name;
        bool same = true;
        // Both loops stop at the first differing pixel.
        for (int y = 0; y < height && same; ++y) {
            for (int x = 0; x < width && same; ++x) {
                // Each decoded pixel maps back to one PNG pixel: decoded (1279, 959) comes from
                // (639, 479).
                const uint32_t pixel = frame[(y / scale) * pngWidth + x / scale];
                const unsigned char* rgb = &decoded[(static_cast<size_t>(y) * width + x) * 3];
                // PNG pixels hold red, green and blue in bits 16–23, 8–15 and 0–7.
                same = rgb[0] == ((pixel >> 16) & 0xFF) && rgb[1] == ((pixel >> 8) & 0xFF) && rgb[2] == (pixel & 0xFF);
            }
        }
        framesDiffering += same ? 0 : 1;
    }
    pclose(pipe);
    EXPECT_EQ(frames, frameCount);
    EXPECT_EQ(framesDiffering, 0);

    // The decoded sound is the WAV file's data, sample for sample.
    const std::string sound = outputOf("ffmpeg -v error -i '" + (folder / "show.mkv").string() +
                                       "' -map 0:a:0 -f s16le -");
    const std::vector<char> wav = readBytes(folder / "show.wav");
    // The tool's WAV header is 44 bytes, and the samples follow it.
    constexpr size_t wavHeaderBytes = 44;
    ASSERT_GT(wav.size(), wavHeaderBytes);
    EXPECT_EQ(sound.size(), wav.size() - wavHeaderBytes);
    // Comparing as a boolean means a mismatch prints only the message, not the sound data.
    EXPECT_TRUE(sound == std::string(wav.begin() + wavHeaderBytes, wav.end())) << "the sound differs";
    if (!HasFailure()) fs::remove_all(folder);
}

// Exit code 2 is expected for refused options and 1 for an output that cannot be written; each
// message must appear in the tool's output.
TEST(CaptureVideo, RefusesWhatItCannotWrite) {
    if (!fs::exists(modelPath)) GTEST_SKIP() << "no model file at " << modelPath;
    const fs::path folder = freshFolder("lumen-capture-video-refusals");
    fs::copy_file(modelPath, folder / "spikigbox.3ds");
    struct Case {
        const char* arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"--video show.avi", 2, "name it .mp4 or .mkv"},
        {"--video show", 2, "name it .mp4 or .mkv"},
        {"--video show.mp4 --lossless", 2, "written as .mkv"},
        {"--video show.mkv", 2, "a .mkv video is written lossless: add --lossless"},
        {"--lossless --wav show.wav", 2, "go with --video"},
        {"--wav show.wav --scale 2", 2, "go with --video"},
        {"--video show.mp4 --scale 0", 2, "--scale wants a whole number"},
        {"--video show.mp4 --scale 1.5", 2, "--scale wants a whole number"},
        {"--video no-such-folder/show.mp4", 1, "cannot write no-such-folder/show.mp4"},
    };
    for (const Case& test : cases) {
        const int code = runCapture(folder, test.arguments);
        const std::vector<char> output = readBytes(folder / "output.txt");
        const std::string text(output.begin(), output.end());
        // A build without FFmpeg refuses every --video case for that reason alone, so the whole
        // test is skipped.
        if (text.find("built without FFmpeg") != std::string::npos) GTEST_SKIP() << "built without FFmpeg";
        EXPECT_EQ(code, test.exitCode) << test.arguments << ": " << text;
        EXPECT_NE(text.find(test.message), std::string::npos) << test.arguments << ": " << text;
    }
    // None of the refused runs leaves a show.mp4 behind.
    EXPECT_FALSE(fs::exists(folder / "show.mp4"));
    if (!HasFailure()) fs::remove_all(folder);
}

}  // namespace
