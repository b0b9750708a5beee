// xmrender: plays an XM song once through lumen's own player and mixer,
// offline, and writes it as a 16-bit stereo WAV, block by block as it is
// mixed.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "output_file.h"
#include "player/loader.h"
#include "player/module.h"
#include "progress_bar.h"
#include "render.h"
#include "wav_background.h"
#include "wav_writer.h"

namespace {

// A printf format: its two %d are filled with the rate bounds when help is printed.
constexpr const char* usage =
    "usage: xmrender [options] song.xm [out.wav | -]\n"
    "Plays one pass of the song (until it comes back to a row already played)\n"
    "and writes it as 16-bit stereo WAV, to standard output when the output is -.\n"
    "Without an output it only measures the pass.\n"
    "\n"
    "  --rate N           frames per second of the output (default 44100, from %d to %d)\n"
    "  --rows             print one line per row: order, pattern, row, start frame\n"
    "  --seconds-limit S  stop after S seconds of output at most (default 1800)\n"
    "  --help             show this text\n"
    "\n"
    "The length of the pass goes to standard output, or to the error output when\n"
    "standard output carries the sound or the rows. A progress bar is drawn on\n"
    "the error output when it is a terminal.\n";

// 2 for a wrong command line, 1 for a failure while running.
constexpr int exitUsage = 2;
constexpr int exitFailure = 1;

struct Options {
    bool rows = false;
    double secondsLimit = 1800.0;
    int32_t rate = defaultRenderRate;
    const char* input = nullptr;
    const char* output = nullptr;
};

// Only the exact argument "-" means standard output.
bool toStandardOutput(const Options& options) {
    return options.output != nullptr && std::strcmp(options.output, "-") == 0;
}

// Whole numbers only: "48000.5" or "48k" are refused, not cut.
bool parseWhole(const char* text, long long low, long long high, long long& value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    // Refuses empty text (end == text), trailing characters (in "48k" the parse stops at 'k'),
    // overflow reported through errno, and values out of range. `value` is changed only on
    // success.
    if (end == text || *end != 0 || errno != 0 || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// Returns 0 to go on, otherwise the exit code (after printing what went wrong).
int parseOptions(int argc, char** argv, Options& options) {
    // Options and names may come in any order: the first name is the song, the second the output.
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const bool wantsValue = std::strcmp(argument, "--rate") == 0 || std::strcmp(argument, "--seconds-limit") == 0;
        // Checked before the `++i` below reads the next argument, so a trailing --rate cannot read
        // past argv.
        if (wantsValue && i + 1 >= argc) {
            std::fprintf(stderr, "xmrender: %s wants a value (see --help)\n", argument);
            return exitUsage;
        }
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::printf(usage, soundLowestRate, soundHighestRate);
            // Help exits at once, skipping the checks that follow.
            std::exit(0);
        } else if (std::strcmp(argument, "--rows") == 0) {
            options.rows = true;
        } else if (std::strcmp(argument, "--rate") == 0) {
            long long rate = 0;
            if (!parseWhole(argv[++i], soundLowestRate, soundHighestRate, rate)) {
                std::fprintf(stderr, "xmrender: --rate wants a whole number of frames per second from %d to %d, not \"%s\"\n",
                             soundLowestRate, soundHighestRate, argv[i]);
                return exitUsage;
            }
            options.rate = static_cast<int32_t>(rate);
        } else if (std::strcmp(argument, "--seconds-limit") == 0) {
            // atof gives 0 for unreadable text, which the test below refuses; the negated form
            // also refuses NaN.
            options.secondsLimit = std::atof(argv[++i]);
            if (!(options.secondsLimit > 0)) {
                std::fprintf(stderr, "xmrender: the time limit must be above 0\n");
                return exitUsage;
            }
        } else if (argument[0] == '-' && argument[1] != 0) {
            std::fprintf(stderr, "xmrender: unknown option %s (see --help)\n", argument);
            return exitUsage;
        } else if (!options.input) {
            options.input = argument;
        } else if (!options.output) {
            options.output = argument;
        } else {
            std::fprintf(stderr, "xmrender: one song and one output at most (see --help)\n");
            return exitUsage;
        }
    }
    if (!options.input) {
        std::fprintf(stderr, "xmrender: which song? (see --help)\n");
        return exitUsage;
    }
    // The row lines go out with printf, so they would mix with the WAV bytes.
    if (toStandardOutput(options) && options.rows) {
        std::fprintf(stderr, "xmrender: --rows and the sound cannot both go to standard output\n");
        return exitUsage;
    }
    if (toStandardOutput(options) && isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "xmrender: standard output is a terminal; send it to a file or a program\n");
        return exitUsage;
    }
    return 0;
}

// Redrawn only when the shown second changes, not for every block. The bar
// is the part of the pass rendered, its length measured before.
struct Progress {
    int32_t rate = defaultRenderRate;
    int64_t passFrames = 0;
    // Starts at -1 so the first call always draws.
    int64_t shownSecond = -1;
};

void drawProgress(Progress& progress, int64_t frames) {
    // At 44100, frame 90000 falls in second 2; further calls within that second return without
    // drawing.
    const int64_t second = frames / progress.rate;
    if (second == progress.shownSecond) return;
    progress.shownSecond = second;
    constexpr int width = 40;
    char bar[width + 1];
    drawProgressBar(frames, progress.passFrames, bar, width);
    // The carriage return redraws over the same line; 125 seconds shows as 2:05.
    std::fprintf(stderr, "\rrendering %lld:%02lld [%s]", static_cast<long long>(second / 60),
                 static_cast<long long>(second % 60), bar);
    std::fflush(stderr);
}

void reportLength(std::FILE* to, const PassResult& result, int32_t rate) {
    const double seconds = static_cast<double>(result.frames) / rate;
    const int minutes = static_cast<int>(seconds / 60);
    // At 44100, 2,646,000 frames print as 1:00.000. The %06.3f keeps the seconds two digits wide,
    // as in 05.250.
    std::fprintf(to, "length: %lld frames (%d:%06.3f)%s\n", static_cast<long long>(result.frames), minutes,
                 seconds - 60 * minutes,
                 result.complete ? "" : " - cut at the time limit, the song did not come back to a played row");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int code = parseOptions(argc, argv, options); code != 0) return code;

    // The output may be given any name but the song's own.
    protectInput(options.input, "the song");
    // Checked before the song is read, so a refused output costs no loading.
    if (toStandardOutput(options)) {
        if (const Status allowed = standardOutputAllowed(); !allowed) {
            std::fprintf(stderr, "xmrender: %s\n", allowed.message.c_str());
            return exitFailure;
        }
    }
    std::vector<uint8_t> bytes;
    if (!readWholeFile(options.input, bytes)) {
        // errno still holds the reason from the failed open or read.
        std::fprintf(stderr, "xmrender: cannot read %s: %s\n", options.input, std::strerror(errno));
        return exitFailure;
    }
    const Result<Module*> loaded = moduleLoadBytes(bytes.data(), bytes.size(), nullptr, anySongLimits);
    if (!loaded) {
        std::fprintf(stderr, "xmrender: cannot load %s: %s\n", options.input, loaded.message.c_str());
        return exitFailure;
    }
    Module* module = loaded.value;
    // The loaded song holds all it needs.
    std::vector<uint8_t>().swap(bytes);

    PassOptions pass;
    pass.rate = options.rate;
    pass.secondsLimit = options.secondsLimit;
    if (options.rows) {
        // The rows are printed by whichever pass carries `pass.onRow`: the render's own timing, or
        // the measuring pass below.
        std::printf("order pattern row frame\n");
        pass.onRow = [](const RowStart& r) {
            std::printf("%d %d %d %lld\n", r.order, r.pattern, r.row, static_cast<long long>(r.frame));
        };
    }
    const bool progress = isatty(STDERR_FILENO) != 0;
    Progress shown{options.rate};
    // The bar needs the pass's length before the render starts. Without an output there is no
    // render to show, and the pass is only measured.
    if (progress && options.output) {
        // Ticking the song without mixing it takes a moment.
        // The rows are listed once, by the render itself.
        PassOptions timing = pass;
        timing.onRow = nullptr;
        shown.passFrames = timeOnePass(module, timing).frames;
        // `shown` outlives the render, so capturing it by reference is fine for the callback's
        // lifetime.
        pass.onProgress = [&shown](int64_t frames) { drawProgress(shown, frames); };
    }

    PassResult result;
    int exitCode = 0;
    if (options.output) {
        WavWriter wav;
        // The writing thread hands over whole chunks: no buffer between.
        const Status opened = toStandardOutput(options)
                                  ? wavOpenStandardOutput(wav, options.rate, WavBuffering::straight)
                                  : wavOpen(wav, options.output, options.rate, WavBuffering::straight);
        if (!opened) {
            std::fprintf(stderr, "xmrender: %s\n", opened.message.c_str());
            // Abandoned even when the open failed, so a named file is not left half made.
            wavAbandon(wav);
            moduleFree(module);
            return exitFailure;
        }
        // The sound is written on a second thread while the next is mixed.
        WavBackground background;
        wavBackgroundStart(background, wav);
        // The sink hands on frames times two values, left then right. `place` asks the background
        // writer for room of the same size, so each block is mixed straight into its chunk.
        result = renderOnePass(
            module, pass,
            [&background](const int16_t* samples, int32_t frames) {
                return wavBackgroundAppend(background, samples, static_cast<size_t>(frames) * 2);
            },
            [&background](int32_t frames) { return wavBackgroundRoom(background, static_cast<size_t>(frames) * 2); });
        const bool handedOver = wavBackgroundFinish(background);
        // Only a whole render replaces what the output's name held.
        Status written = failure("");
        // Only a render whose every block was handed over, with the device open, is closed.
        // Otherwise the output is abandoned, and a named file leaves its earlier contents as they
        // were.
        if (handedOver && !result.noDevice) {
            written = wavClose(wav);
        } else if (Status abandoned = wavAbandon(wav); !abandoned) {
            written = abandoned;
        }
        if (progress) {
            // The last second drawn may fall short of the pass's end.
            shown.shownSecond = -1;
            drawProgress(shown, result.frames);
            std::fputs("\n", stderr);
        }
        // A device that cannot open is reported in place of any write error, since nothing was
        // rendered.
        if (result.noDevice) {
            std::fprintf(stderr, "xmrender: the sound device cannot be opened at %d frames per second\n", options.rate);
            exitCode = exitFailure;
        } else if (!written) {
            std::fprintf(stderr, "xmrender: %s\n", written.message.c_str());
            exitCode = exitFailure;
        }
    } else {
        // Only measured; the row lines, if asked for, come from this pass.
        result = timeOnePass(module, pass);
    }
    moduleFree(module);
    // The length is printed only after a successful run.
    if (exitCode != 0) return exitCode;
    // Standard output already carries the sound or the rows in those cases, so the length goes to
    // the error output.
    reportLength(options.rows || toStandardOutput(options) ? stderr : stdout, result, options.rate);
    return 0;
}
