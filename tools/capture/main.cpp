// lumen-capture: plays the whole show offline, deterministically, and writes
// its frames as PNG pictures, what the sound device plays as a WAV file, both
// together as a video file, and a contact sheet of one frame per second.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "audio/music_player.h"
#include "capture_run.h"
#include "contact_sheet.h"
#include "frame_hash.h"
#include "output_file.h"
#include "png_writer.h"
#include "progress_bar.h"
#include "scene3d/mesh.h"
#include "show/show.h"
#include "video_writer.h"
#include "virtual_audio.h"
#include "wav_writer.h"

namespace {

// Printed to standard output by --help, which then exits with 0. Every option error on standard
// error points back here with "(see --help)".
constexpr const char* usage =
    "usage: lumen-capture [options]\n"
    "Plays the show from its start, offline and at a fixed frame rate, exactly\n"
    "as the program would show and play it, with the model file spikigbox.3ds\n"
    "found where the program finds it: in the working folder, or else beside\n"
    "lumen-capture.\n"
    "\n"
    "  --fps N              frames per second (default 60)\n"
    "  --from SECONDS       first moment written (default 0)\n"
    "  --to SECONDS         moment at which writing and playing stop\n"
    "                       (default: the end of the show)\n"
    "  --frames-dir DIR     write each frame as DIR/frame-NNNNNN.png\n"
    "  --wav FILE           write what the sound device plays as 16-bit stereo WAV\n"
    "  --contact-sheet FILE write one frame per second as a grid of small pictures\n"
    "  --frame-hashes FILE  write a 64-bit hash of each frame, one line per frame\n"
    "                       (index, hash in hexadecimal, and the order position\n"
    "                       and row shown, as OOO:RRR), and last the line\n"
    "                       \"all HASH\": the hash of the whole sequence\n"
    "  --video FILE         write the frames and the sound as a video: FILE.mp4\n"
    "                       (H.264 and AAC) or, with --lossless, FILE.mkv\n"
    "                       (FFV1 and FLAC, exactly the frames and the sound)\n"
    "  --lossless           see --video\n"
    "  --scale N            enlarge the video's frames N times, pixel for pixel\n"
    "                       (default 2: 1280x960)\n"
    "  --help               show this text\n"
    "\n"
    "The frames, the sound and the contact sheet cover the moments from --from up\n"
    "to --to; the show is always played from its start, since it steps per frame.\n"
    "With --video, --from and --to move on to the next frame's moment if they fall\n"
    "between two, so that picture and sound start and end together.\n"
    "No output replaces the model file, and each file is written under a\n"
    "temporary name until it is complete: a run that fails leaves what was\n"
    "there before.\n";

// Filled by parseOptions, and a field keeps its default when its option is not given. When --video
// is given, parseOptions also sets scale to the default if it is still 0, and moves from and to
// onto frame moments.
struct Options {
    int32_t fps = 60;
    double from = 0;
    double to = -1;  // below 0: to the end of the show
    std::string framesDir;
    std::string wavPath;
    std::string contactSheetPath;
    std::string frameHashesPath;
    std::string videoPath;
    bool lossless = false;
    int32_t scale = 0;  // 0: not given
};

// Used only when --video is given without --scale.
constexpr int32_t defaultVideoScale = 2;
// Decimal megabytes, for the video's size in the progress line and in the summary.
constexpr double bytesPerMegabyte = 1e6;
// The device's sound: two 16-bit values, left and right, a frame.
constexpr uint64_t stereoValues = 2;
// The upper bound --scale accepts, also quoted in its error message.
constexpr int32_t largestVideoScale = 4;

// The moment of the first frame at or after `seconds`.
double nextFrameMoment(double seconds, int32_t fps) {
    // ceil gives a first guess, which floating-point rounding can leave one frame off; the two
    // loops settle on the first index whose moment is not before `seconds`. At 60 per second, 1.51
    // s gives ceil(90.6) = 91; 90/60 = 1.5 lies before 1.51, so 91 stays, and the moment is 91/60
    // ≈ 1.5167 s. An exact 1.5 s gives index 90 and returns 1.5.
    auto index = static_cast<uint64_t>(std::ceil(seconds * fps));
    while (index > 0 && static_cast<double>(index - 1) / fps >= seconds) --index;
    while (static_cast<double>(index) / fps < seconds) ++index;
    return static_cast<double>(index) / fps;
}

// Accepts only text that is entirely one finite number: empty text, trailing characters such as
// "60fps", overflow (errno) and infinities or NaN all fail, and *value is then left untouched.
bool parseNumber(const char* text, double* value) {
    char* end = nullptr;
    // strtod sets errno only on error, so it is cleared first to tell this call's overflow from an
    // old value.
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != 0 || errno != 0 || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

// Returns 0 to go on, otherwise the exit code (after printing what went wrong).
int parseOptions(int argc, char** argv, Options& options) {
    // Options may come in any order, and a repeated option overwrites the earlier value.
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Exits at once with 0; arguments after it are not looked at.
        if (name == "--help" || name == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        // The only option that takes no value.
        if (name == "--lossless") {
            options.lossless = true;
            continue;
        }
        // Every other option takes the next argument as its value.
        const bool known = name == "--video" || name == "--scale" || name == "--fps" || name == "--from" ||
                           name == "--to" || name == "--frames-dir" || name == "--wav" || name == "--contact-sheet" ||
                           name == "--frame-hashes";
        if (!known) {
            std::fprintf(stderr, "lumen-capture: unknown option %s (see --help)\n", name.c_str());
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "lumen-capture: %s wants a value (see --help)\n", name.c_str());
            return 2;
        }
        // Skips the value in the loop, so a value that starts with "--" is taken as a value, not
        // as an option.
        const char* value = argv[++i];
        double number = 0;
        if (name == "--fps") {
            // Must be a whole number: "60.0" passes, "60.5" and "0" fail.
            if (!parseNumber(value, &number) || number < 1 || number > 1000 || number != std::floor(number)) {
                std::fprintf(stderr, "lumen-capture: --fps wants a whole number from 1 to 1000, not \"%s\"\n", value);
                return 2;
            }
            options.fps = static_cast<int32_t>(number);
        } else if (name == "--from" || name == "--to") {
            // From 0 up to one day, in seconds, fractions allowed.
            if (!parseNumber(value, &number) || number < 0 || number > 86400) {
                std::fprintf(stderr, "lumen-capture: %s wants seconds from 0 on, not \"%s\"\n", name.c_str(), value);
                return 2;
            }
            (name == "--from" ? options.from : options.to) = number;
        } else if (name == "--frames-dir") {
            options.framesDir = value;
        } else if (name == "--scale") {
            if (!parseNumber(value, &number) || number < 1 || number > largestVideoScale ||
                number != std::floor(number)) {
                std::fprintf(stderr, "lumen-capture: --scale wants a whole number from 1 to %d, not \"%s\"\n",
                             largestVideoScale, value);
                return 2;
            }
            options.scale = static_cast<int32_t>(number);
        } else if (name == "--video") {
            options.videoPath = value;
        } else if (name == "--wav") {
            options.wavPath = value;
        } else if (name == "--frame-hashes") {
            options.frameHashesPath = value;
        } else {
            // By the list of known options, only --contact-sheet is left to reach here.
            options.contactSheetPath = value;
        }
    }
    // Checked on the values as given, before any rounding to frames; --to equal to --from is
    // refused.
    if (options.to >= 0 && options.to <= options.from) {
        std::fprintf(stderr, "lumen-capture: --to must lie after --from\n");
        return 2;
    }
    // Without a video, --from and --to stay as given and the video-only options are refused.
    if (options.videoPath.empty()) {
        if (options.lossless || options.scale != 0) {
            std::fprintf(stderr, "lumen-capture: --lossless and --scale go with --video\n");
            return 2;
        }
        return 0;
    }
    // Checks the name's extension against --lossless now, before the show is played.
    if (const std::string problem = videoPathProblem(options.videoPath.c_str(), options.lossless); !problem.empty()) {
        std::fprintf(stderr, "lumen-capture: %s\n", problem.c_str());
        return 2;
    }
    if (options.scale == 0) options.scale = defaultVideoScale;
    // Rounded forward so that the first picture and the first sound sample fall on the same frame
    // moment (see nextFrameMoment).
    options.from = nextFrameMoment(options.from, options.fps);
    if (options.to >= 0) options.to = nextFrameMoment(options.to, options.fps);
    return 0;
}

// The bar counts the frames up to --to, or else the song's rows up to the
// show's end: its ten scheduled order positions of 64 rows each.
constexpr int64_t showRows = 10 * 64;

// With --to, the bar is the frame index out of toSeconds × fps, counted from the show's start
// rather than from --from. Without it, the bar is the music player's position, order × 64 + row,
// out of showRows.
void drawProgress(uint64_t index, double seconds, double toSeconds, int32_t fps, const VideoWriter& video) {
    constexpr int width = 40;
    char bar[width + 1];
    if (toSeconds > 0) {
        drawProgressBar(static_cast<int64_t>(index), static_cast<int64_t>(toSeconds * fps), bar, width);
    } else {
        drawProgressBar(musicPlayer.getOrder() * 64 + musicPlayer.getRow(), showRows, bar, width);
    }
    // The leading \r returns to the start of the line, so each call overwrites the previous one;
    // playShow ends the line once the loop is over.
    std::fprintf(stderr, "\r[%s] %6.1f s  order %2d row %2d", bar, seconds, musicPlayer.getOrder(),
                 musicPlayer.getRow());
    // The video's counts are shown only while its encoder is open.
    if (video.encoding != nullptr) {
        std::fprintf(stderr, "  video: %llu frames, %.1f MB", static_cast<unsigned long long>(video.framesWritten),
                     static_cast<double>(videoBytesWritten(video)) / bytesPerMegabyte);
    }
    std::fflush(stderr);
}

// Says why a step failed, as every message of the tool; `about` names what
// the reason is about where the reason itself does not.
bool reported(const Status& status, const std::string& about = {}) {
    // Prints only on failure, prefixed with the tool's name and `about`. It returns whether the
    // status succeeded, so callers can write `if (!reported(...))`.
    if (!status) std::fprintf(stderr, "lumen-capture: %s%s\n", about.c_str(), status.message.c_str());
    return static_cast<bool>(status);
}

// Refuses, before the show is played, an output that could not be written
// in the end (one of the inputs, a folder, a file one may not write).
bool outputsAllowed(const Options& options) {
    // Covers the four single-file outputs; the frames folder is checked by makeFramesFolder
    // instead.
    for (const std::string* path :
         {&options.wavPath, &options.frameHashesPath, &options.videoPath, &options.contactSheetPath}) {
        if (!path->empty() && !reported(outputAllowed(path->c_str()))) return false;
    }
    return true;
}

// An empty name means no frame pictures were asked for. An existing folder is accepted. An
// existing file that is not a folder is reported with ENOTDIR's text, and only the last part of
// the path is created, so a missing parent fails with mkdir's own error.
bool makeFramesFolder(const std::string& folder) {
    if (folder.empty()) return true;
    if (mkdir(folder.c_str(), 0777) == 0) return true;
    // Saved before stat runs, since stat may change errno.
    const int error = errno;
    struct stat existing {};
    if (error == EEXIST && stat(folder.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return true;
    std::fprintf(stderr, "lumen-capture: cannot make the folder %s: %s\n", folder.c_str(),
                 std::strerror(error == EEXIST ? ENOTDIR : error));
    return false;
}

// "1 frame", "2 frames".
const char* plural(uint64_t count) {
    return count == 1 ? "" : "s";
}

// What a run wrote, for the summary at its end.
struct Written {
    // The fields are filled as the run goes. soundFrames counts stereo frames, not values.
    // videoFrames, videoBytes and sheetFrames are set when their outputs are finished.
    uint64_t frameFiles = 0;
    uint64_t firstFrame = 0;
    uint64_t lastFrame = 0;
    uint64_t hashedFrames = 0;
    uint64_t soundFrames = 0;
    uint64_t videoFrames = 0;
    uint64_t videoBytes = 0;
    int32_t sheetFrames = 0;
};

// Frame indexes only grow, so the first index noted and the latest one give the range named in the
// summary.
void noteFrameFile(Written& written, uint64_t index) {
    if (written.frameFiles == 0) written.firstFrame = index;
    written.lastFrame = index;
    ++written.frameFiles;
}

// The summary on standard output: what was played, then each file written
// with what it holds.
void reportRun(const Options& options, const CaptureRun& run, const Written& written) {
    // Counts every frame the run played from the show's start, including those before --from that
    // were not written.
    std::printf("played %llu frame%s at %d per second (%.2f s)%s\n", static_cast<unsigned long long>(run.frameIndex),
                plural(run.frameIndex), run.fps, captureFrameTime(run, run.frameIndex), run.finished ? ", to the end of the show" : "");
    bool any = false;
    if (!options.videoPath.empty()) {
        const double megabytes = static_cast<double>(written.videoBytes) / bytesPerMegabyte;
        // Below one megabyte two decimals are shown, otherwise one: "0.46 MB", "12.3 MB".
        std::printf("wrote %s: %llu frame%s of %dx%d at %d per second with their sound, %.*f MB\n",
                    options.videoPath.c_str(), static_cast<unsigned long long>(written.videoFrames),
                    plural(written.videoFrames), frameWidth * options.scale, frameHeight * options.scale, run.fps,
                    megabytes < 1 ? 2 : 1, megabytes);
        any = true;
    }
    if (!options.wavPath.empty()) {
        // Seconds are the stereo frames written divided by the sample rate.
        std::printf("wrote %s: %.2f s of 16-bit stereo sound at %d Hz\n", options.wavPath.c_str(),
                    static_cast<double>(written.soundFrames) / captureSampleRate, captureSampleRate);
        any = true;
    }
    if (!options.framesDir.empty()) {
        std::printf("wrote %llu frame%s as PNG pictures into %s", static_cast<unsigned long long>(written.frameFiles),
                    plural(written.frameFiles), options.framesDir.c_str());
        if (written.frameFiles > 0) {
            std::printf(" (frame-%06llu.png to frame-%06llu.png)", static_cast<unsigned long long>(written.firstFrame),
                        static_cast<unsigned long long>(written.lastFrame));
        }
        std::printf("\n");
        any = true;
    }
    if (!options.frameHashesPath.empty()) {
        std::printf("wrote %s: the hashes of %llu frame%s\n", options.frameHashesPath.c_str(),
                    static_cast<unsigned long long>(written.hashedFrames), plural(written.hashedFrames));
        any = true;
    }
    if (!options.contactSheetPath.empty()) {
        std::printf("wrote %s: a contact sheet of %d frame%s, one per second\n", options.contactSheetPath.c_str(),
                    written.sheetFrames, plural(static_cast<uint64_t>(written.sheetFrames)));
        any = true;
    }
    if (!any) std::printf("wrote nothing: no output was asked for (see --help)\n");
    // Printed after the summary, as a warning only: it does not change the exit code.
    if (const uint32_t stale = virtualAudioUnderruns(); stale > 0) {
        std::fprintf(stderr, "lumen-capture: %u sound blocks were played again before they were refilled\n", stale);
    }
}

// Every file a run writes, open while the show plays.
struct Outputs {
    // Opened by openOutputs, written by playShow, and closed by finishOutputs on success or by
    // abandonOutputs on failure.
    WavWriter wav;
    OutputFile hashesFile;
    // Opened on hashesFile's temporary path, not on the final name.
    FILE* hashes = nullptr;
    // Each frame hash written is folded into this in order; it is written as the "all" line at the
    // end.
    uint64_t sequenceHash = frameSequenceStart;
    VideoWriter video;
    ContactSheet sheet;
    Written written;
};

// If fopen fails after outputBegin, hashesFile stays begun; main then calls abandonOutputs, which
// abandons it.
bool openFrameHashes(const Options& options, Outputs& out) {
    if (options.frameHashesPath.empty()) return true;
    if (!reported(outputBegin(out.hashesFile, options.frameHashesPath.c_str()))) return false;
    out.hashes = std::fopen(out.hashesFile.writePath.c_str(), "w");
    if (out.hashes != nullptr) return true;
    std::fprintf(stderr, "lumen-capture: cannot write %s: %s\n", options.frameHashesPath.c_str(), std::strerror(errno));
    return false;
}

// The scale has already been set by parseOptions, to 2 when --scale was not given.
bool openVideo(const Options& options, Outputs& out) {
    if (options.videoPath.empty()) return true;
    VideoSettings settings;
    settings.scale = options.scale;
    settings.fps = options.fps;
    settings.sampleRate = captureSampleRate;
    settings.lossless = options.lossless;
    return reported(videoOpen(out.video, options.videoPath.c_str(), settings));
}

// Opens the WAV, then the hashes, then the video, stopping at the first failure; main then
// abandons whichever were opened.
bool openOutputs(const Options& options, Outputs& out) {
    if (!options.wavPath.empty() && !reported(wavOpen(out.wav, options.wavPath.c_str(), captureSampleRate))) {
        return false;
    }
    return openFrameHashes(options, out) && openVideo(options, out);
}

// A failed run leaves every file it was to write as it was before.
void abandonOutputs(Outputs& out) {
    // The contact sheet exists only in memory until finishContactSheet, so there is nothing of it
    // to abandon here.
    wavAbandon(out.wav);
    if (out.hashes != nullptr) std::fclose(out.hashes);
    outputAbandon(out.hashesFile);
    videoAbandon(out.video);
}

// The part of a step's sound that lies from --from up to --to (device
// frames firstPlayed onwards), into the WAV and the video.
Status writeSound(const std::vector<int16_t>& played, uint64_t firstPlayed, uint64_t fromFrame, uint64_t toFrame,
                  Outputs& out) {
    // With neither the WAV nor the video open, the sound is not needed.
    if (out.wav.file == nullptr && out.video.encoding == nullptr) return success();
    const uint64_t count = played.size() / stereoValues;
    // `played` holds this step's device frames, from firstPlayed up to firstPlayed + count, and
    // the --from/--to window is clipped to them. For example, with firstPlayed 47000, 800 frames,
    // fromFrame 47500 and no --to, begin is 500 and end is 800: 300 stereo frames, 600 values, are
    // written.
    const uint64_t begin = std::clamp(fromFrame, firstPlayed, firstPlayed + count) - firstPlayed;
    const uint64_t end = std::clamp(toFrame, firstPlayed, firstPlayed + count) - firstPlayed;
    if (end <= begin) return success();
    const int16_t* first = played.data() + begin * stereoValues;
    const uint64_t values = (end - begin) * stereoValues;
    if (out.wav.file != nullptr) wavAppend(out.wav, first, values);
    // Counted even when only the video takes the sound; the summary shows it only for the WAV.
    out.written.soundFrames += end - begin;
    // Only the video's append reports a failure; wavAppend's outcome is not checked here.
    if (out.video.encoding != nullptr) return videoAppendSound(out.video, first, values);
    return success();
}

bool writeFramePicture(const Options& options, uint64_t index, bool progress, Outputs& out) {
    if (options.framesDir.empty()) return true;
    char path[4096];
    std::snprintf(path, sizeof path, "%s/frame-%06llu.png", options.framesDir.c_str(),
                  static_cast<unsigned long long>(index));
    // On failure the message starts on a new line when the progress bar is showing, so it does not
    // join the bar's line.
    if (!writeFramePng(path, frameBuffer.pixels, frameWidth, frameHeight)) {
        std::fprintf(stderr, "%slumen-capture: cannot write %s\n", progress ? "\n" : "", path);
        return false;
    }
    noteFrameFile(out.written, index);
    return true;
}

void writeFrameHash(uint64_t index, Outputs& out) {
    if (out.hashes == nullptr) return;
    // Hashes the whole frame buffer just drawn, and folds it into the sequence in the order the
    // frames are written.
    const uint64_t hash = hashFrame(frameBuffer.pixels, framePixelCount);
    out.sequenceHash = addFrameHash(out.sequenceHash, hash);
    char line[frameHashLineSize];
    // The order and row are the music player's position after this frame's step.
    formatFrameHashLine(line, index, hash, musicPlayer.getOrder(), musicPlayer.getRow());
    std::fputs(line, out.hashes);
    ++out.written.hashedFrames;
}

void addToContactSheet(const Options& options, const CaptureRun& run, uint64_t index, Outputs& out) {
    // Takes one frame per whole second of the index. At 60 per second, index 120 is added with the
    // label "2". Frames before --from never get here, so the sheet starts at the first whole
    // second at or after --from.
    if (options.contactSheetPath.empty() || index % static_cast<uint64_t>(run.fps) != 0) return;
    char label[32];
    std::snprintf(label, sizeof label, "%llu", static_cast<unsigned long long>(index / run.fps));
    contactSheetAdd(out.sheet, frameBuffer.pixels, label);
}

// What a failure of the video's encoding is about.
std::string aboutVideo(const Options& options) {
    return "the video " + options.videoPath + ": ";
}

// Plays the show from its start and writes what lies from --from up to --to;
// gives the exit code.
int playShow(const Options& options, CaptureRun& run, Outputs& out) {
    // The bar is drawn only when standard error is a terminal, so redirected logs do not fill with
    // \r lines.
    const bool progress = isatty(STDERR_FILENO) != 0;
    std::vector<int16_t> played;
    Status videoWritten = success();
    // The sound written is exactly what the device plays from --from up to --to.
    // Rounded, so that a frame's moment gives the sample the frame is shown at.
    const auto fromFrame = static_cast<uint64_t>(std::llround(options.from * captureSampleRate));
    const uint64_t toFrame =
        options.to >= 0 ? static_cast<uint64_t>(std::llround(options.to * captureSampleRate)) : UINT64_MAX;
    int exitCode = 0;
    for (;;) {
        // The index and its moment are read before the step, which plays and draws this frame.
        const uint64_t index = run.frameIndex;
        const double seconds = captureFrameTime(run, index);
        // The first frame at or after --to is still played, for the sound
        // leading up to it, but not written.
        const bool past = options.to >= 0 && seconds >= options.to;
        // The number of device frames played before this step, so `played` starts at this frame
        // number.
        const uint64_t firstPlayed = run.framesPlayed;
        played.clear();
        const bool drawn = captureStep(run, &played);
        // The sound is written before the checks below, so the last step (the frame past --to, or
        // the one at which the show ends) still gives its sound up to toFrame.
        videoWritten = writeSound(played, firstPlayed, fromFrame, toFrame, out);
        // Stops on a video failure, at the show's end (captureStep returns false), or at the first
        // frame at or after --to.
        if (!videoWritten || !drawn || past) break;
        // Frames before --from are still played, since the show steps per frame, but nothing of
        // them is written; their sound is cut off by fromFrame.
        if (seconds < options.from) continue;

        // The failure has already been printed; the loop stops and main abandons the outputs.
        if (!writeFramePicture(options, index, progress, out)) {
            exitCode = 1;
            break;
        }
        writeFrameHash(index, out);
        if (out.video.encoding != nullptr) {
            videoWritten = videoAppendFrame(out.video, frameBuffer.pixels);
            if (!videoWritten) break;
        }
        addToContactSheet(options, run, index, out);
        // Draws about four times per second of the show: (fps + 3) / 4 is 15 at 60 per second and
        // 1 at 1 or 2 per second.
        if (progress && index % static_cast<uint64_t>((run.fps + 3) / 4) == 0) {
            drawProgress(index, seconds, options.to, run.fps, out.video);
        }
    }
    if (progress) std::fputs("\n", stderr);
    // Reports a video failure once, after the bar's line has ended; a failed picture was already
    // reported where it happened.
    if (!reported(videoWritten, aboutVideo(options))) exitCode = 1;
    return exitCode;
}

// Writes the "all" line last, after every frame's line.
bool finishFrameHashes(const Options& options, Outputs& out) {
    if (out.hashes == nullptr) return true;
    char line[frameHashLineSize];
    formatSequenceHashLine(line, out.sequenceHash);
    std::fputs(line, out.hashes);
    // fclose flushes the buffered lines, so a write error shows up here; the temporary is then
    // abandoned.
    if (std::fclose(out.hashes) != 0) {
        std::fprintf(stderr, "lumen-capture: writing %s failed: %s\n", options.frameHashesPath.c_str(),
                     std::strerror(errno));
        outputAbandon(out.hashesFile);
        return false;
    }
    return reported(outputFinish(out.hashesFile));
}

// The file is closed first, since the trailer and MP4's move of the index to the front happen in
// videoClose; if stat fails, the size stays 0.
bool finishVideo(const Options& options, Outputs& out) {
    if (out.video.encoding == nullptr) return true;
    out.written.videoFrames = out.video.framesWritten;
    if (!reported(videoClose(out.video), aboutVideo(options))) return false;
    struct stat file {};
    if (stat(options.videoPath.c_str(), &file) == 0) out.written.videoBytes = static_cast<uint64_t>(file.st_size);
    return true;
}

bool finishContactSheet(const Options& options, Outputs& out) {
    if (options.contactSheetPath.empty()) return true;
    // Composed even when no frame was added; sheetFrames then reads 0.
    const std::vector<uint32_t> picture = contactSheetCompose(out.sheet);
    out.written.sheetFrames = out.sheet.count;
    if (writeFramePng(options.contactSheetPath.c_str(), picture.data(), out.sheet.width(), out.sheet.height())) {
        return true;
    }
    std::fprintf(stderr, "lumen-capture: cannot write %s\n", options.contactSheetPath.c_str());
    return false;
}

// Closes every output of a run that played through; each takes its name
// now. Gives the exit code.
int finishOutputs(const Options& options, Outputs& out) {
    // Each finish comes before `&& whole`, so it runs even after an earlier one failed, and every
    // output is either given its name or abandoned. The WAV is closed only if it was opened.
    bool whole = out.wav.file == nullptr || reported(wavClose(out.wav));
    whole = finishFrameHashes(options, out) && whole;
    whole = finishVideo(options, out) && whole;
    whole = finishContactSheet(options, out) && whole;
    return whole ? 0 : 1;
}

}  // namespace

// In order: options, the model, checks on the outputs, opening them, starting the capture,
// playing, then finishing. The summary is printed only when every output was finished.
int main(int argc, char** argv) {
    Options options;
    if (const int code = parseOptions(argc, argv, options); code != 0) return code;

    // The model is looked for as the program looks for it; no output may
    // replace it.
    std::vector<std::string> places;
    // `places` is filled with where the file was looked for; the message names the first and, if
    // there is one, the second.
    const std::string model = findModelFile(showModelFileName, places);
    if (model.empty()) {
        std::fprintf(stderr, "lumen-capture: cannot find the model file: looked for %s%s%s\n", places[0].c_str(),
                     places.size() > 1 ? " and " : "", places.size() > 1 ? places[1].c_str() : "");
        return 1;
    }
    protectInput(model.c_str(), "the model");
    // These run before anything is opened or played, so a bad output fails before the long play
    // starts.
    if (!outputsAllowed(options) || !makeFramesFolder(options.framesDir)) return 1;

    Outputs out;
    CaptureRun run;
    // The capture starts only after every output is open.
    if (!openOutputs(options, out) || !reported(captureBegin(run, options.fps, model.c_str()))) {
        abandonOutputs(out);
        return 1;
    }
    if (const int code = playShow(options, run, out); code != 0) {
        abandonOutputs(out);
        return code;
    }
    const int exitCode = finishOutputs(options, out);
    if (exitCode == 0) reportRun(options, run, out.written);
    return exitCode;
}
