// The web page's program: what the page's script calls, on the main thread
// and in the audio worklet (two instances of this one program). The page
// runs the loop: one step of the show per frame the browser asks for, the
// song's sound block by block as the worklet asks for it, and the offline
// modes (the frame hashes, the sound's hash, the benchmark) in pieces.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/driven_output.h"
#include "audio/memory_file.h"
#include "audio/music_player.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "capture_run.h"
#include "core/frame_buffer.h"
#include "core/platform.h"
#include "display/display.h"
#include "frame_hash.h"
#include "player/loader.h"
#include "player/module.h"
#include "player/sequencer.h"
#include "raster/blit.h"
#include "raster/pixel_ops.h"
#include "raster/text.h"
#include "render.h"
#include "show/schedule.h"
#include "show/show.h"

// The model, compiled in: the page has no folder to read it from.
extern const unsigned char showModelFile[];
extern const unsigned int showModelFileSize;

namespace {

// Where the program's own in-memory file system keeps the model: the show
// and the capture read it from the working directory, as on the desktop.
constexpr const char* modelPath = "spikigbox.3ds";
constexpr int32_t frameRateOfCapture = 60;

bool writeModelFile() {
    FILE* file = std::fopen(modelPath, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(showModelFile, 1, showModelFileSize, file) == showModelFileSize;
    return std::fclose(file) == 0 && written;
}

// --- The show in real time (main thread) ---

bool showPlayedBefore = false;
bool showEnded = false;
// The silent copy's device: frames heard, as the page last moved it.
uint64_t heardFramesPlayed = 0;

void noteShowEnd() {
    // The page shows its end screen; the display stays open for it.
    showEnded = true;
}

// The screens' words as the viewer's input asks for a gesture.
constexpr const char* clickWords = "click or press a key to start";
constexpr const char* tapWords = "tap to start";
constexpr const char* endWords = "play again";

// The whole-number size of the font at which `words` stand at least
// `wantedHeight` pixels tall (a pixel less passes: a window a pixel short
// of the frame's size keeps the font's own size), as far as their line fits
// the frame's width.
int32_t wordsScale(const char* words, double wantedHeight) {
    const auto width = static_cast<int32_t>(std::strlen(words)) * glyphWidth + 1;
    int32_t scale = 1;
    while (scale * glyphHeight + 1 < wantedHeight && (scale + 1) * width <= frameWidth) ++scale;
    return scale;
}

// A screen of the page between shows: the logo and one line of words below
// it, both centred, over black; the words at `scale` times the font's size
// (drawn at its size, then each pixel made a block). Returns the words'
// height.
int32_t drawPageScreen(const char* words, int32_t scale) {
    constexpr int32_t logoCentreY = 200;
    constexpr int32_t wordsTop = 300;
    clearFrame(frameBuffer.pixels, 0, 0, 0);
    blitGreyImage(frameBuffer.pixels, logoImage, frameWidth / 2, logoCentreY, logoWidth, logoHeight, logoWidth,
                  logoHeight, 255);
    // The font draws a glyph one column right of where it is asked to.
    const auto width = static_cast<int32_t>(std::strlen(words)) * glyphWidth + 1;
    std::vector<uint32_t> line(framePixelCount, 0);
    drawText(line.data(), 0, 0, words, 255);
    const int32_t left = (frameWidth - width * scale) / 2;
    for (int32_t y = 0; y < glyphHeight * scale; ++y) {
        uint32_t* row = frameBuffer.pixels + static_cast<size_t>(wordsTop + y) * frameWidth + left;
        const uint32_t* source = line.data() + static_cast<size_t>(y / scale) * frameWidth;
        for (int32_t x = 0; x < width * scale; ++x) row[x] = source[x / scale];
    }
    presentFrame(frameBuffer.pixels);
    return glyphHeight * scale;
}

// --- The song's sound (audio worklet) ---

// The most frames the worklet asks for at once (it asks for 128).
constexpr int32_t largestSoundRequest = 4096;
constexpr float sampleScale = 1.0f / 32768.0f;
float soundOut[2 * largestSoundRequest];  // left channel, then right
uint64_t soundFramesPlayed = 0;

struct SoundCursor {
    int32_t done;
    int32_t length;
};

// 16-bit frames to the two float channels the browser takes; each value is
// exact, so the 16-bit sound comes back from them unchanged.
void takeSound(const int16_t* frames, int32_t count, void* context) {
    auto& cursor = *static_cast<SoundCursor*>(context);
    for (int32_t i = 0; i < count; ++i, ++cursor.done) {
        soundOut[cursor.done] = static_cast<float>(frames[2 * i]) * sampleScale;
        soundOut[cursor.length + cursor.done] = static_cast<float>(frames[2 * i + 1]) * sampleScale;
    }
}

// --- The offline modes (main thread) ---

CaptureRun captureRun;
std::string captureLines;
uint64_t captureSequence = frameSequenceStart;

// One pass of the embedded song as xmrender plays it: its length and where
// each order position starts, in frames of the song.
struct SongPass {
    bool timed = false;
    double frames = 0;
    double orderStarts[maxOrders];
};
SongPass songPass;

void timeSongPass() {
    if (songPass.timed) return;
    songPass.timed = true;
    for (double& start : songPass.orderStarts) start = -1;
    setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    Module* module = moduleLoad(nullptr, nullptr).value;
    if (module == nullptr) return;
    PassOptions options;
    options.onRow = [](const RowStart& row) {
        if (row.row == 0 && songPass.orderStarts[row.order] < 0) {
            songPass.orderStarts[row.order] = static_cast<double>(row.frame);
        }
    };
    songPass.frames = static_cast<double>(timeOnePass(module, options).frames);
    moduleFree(module);
}

}  // namespace

extern "C" {

// Prepares the show and opens the canvas; false when the model cannot be
// written to the in-memory file system.
EMSCRIPTEN_KEEPALIVE int lumenPrepare() {
    if (!writeModelFile()) return 0;
    prepareShow();
    if (!openDisplay(showWindowName, frameWidth, frameHeight)) return 0;
    setShowEndHandler(noteShowEnd);
    return 1;
}

// The start screen, asking for a tap (`touch`) or a click or key, and the
// end screen, their words at least `wantedHeight` pixels of the frame tall
// where their line fits; each returns the words' height.
EMSCRIPTEN_KEEPALIVE int lumenDrawStartScreen(int touch, double wantedHeight) {
    const char* words = touch != 0 ? tapWords : clickWords;
    return drawPageScreen(words, wordsScale(words, wantedHeight));
}

EMSCRIPTEN_KEEPALIVE int lumenDrawEndScreen(double wantedHeight) {
    return drawPageScreen(endWords, wordsScale(endWords, wantedHeight));
}

// Starts the music of the silent copy and the show from its first frame. A
// show played again starts as the first did: the same particle cloud.
EMSCRIPTEN_KEEPALIVE void lumenShowStart() {
    if (showPlayedBefore) {
        std::srand(1);
        prepareShow();
        rewindShow();
    }
    showPlayedBefore = true;
    showEnded = false;
    heardFramesPlayed = 0;
    startShow();
}

// One frame: the silent copy moved on to `heardFrames` (what is heard at the
// moment the frame will be seen), then the frame drawn and, when `present`,
// shown. Returns 1 once the show is over.
EMSCRIPTEN_KEEPALIVE int lumenShowStep(double heardFrames, int present) {
    if (showEnded) return 1;
    drivenOutputPlay(heardFramesPlayed, static_cast<uint64_t>(heardFrames), nullptr, nullptr);
    drawShowFrame();
    if (showEnded || showFinished()) return 1;
    if (present != 0) presentFrame(frameBuffer.pixels);
    return 0;
}

// How far past the heard position the frame last drawn looked: until the
// middle of its time on screen.
EMSCRIPTEN_KEEPALIVE double lumenShowLookAheadMilliseconds() {
    return static_cast<double>(musicPlayer.lookAheadNanoseconds) / nanosecondsPerMillisecond;
}

// Where the bars of the frame last drawn stand: rows 240 - b and 240 + b.
EMSCRIPTEN_KEEPALIVE int lumenShowBarHalfHeight() { return showState.barHalfHeight; }

// Ends the show before its time (Escape, leaving full screen).
EMSCRIPTEN_KEEPALIVE void lumenShowStop() {
    if (!showEnded && musicPlayer.module != nullptr) musicPlayer.stop();
    showEnded = true;
}

// The ring of the sound device: its first lap is silence.
EMSCRIPTEN_KEEPALIVE int lumenRingFrames() { return soundGeometry().ringFrames; }

// The frame of the song at which order position `order` starts in one pass,
// or -1; and the pass's length in frames.
EMSCRIPTEN_KEEPALIVE double lumenOrderStartFrame(int order) {
    timeSongPass();
    return order >= 0 && order < maxOrders ? songPass.orderStarts[order] : -1;
}

EMSCRIPTEN_KEEPALIVE double lumenSongFrames() {
    timeSongPass();
    return songPass.frames;
}

// In the audio worklet: the song starts from its beginning on a ring of its own.
EMSCRIPTEN_KEEPALIVE void lumenSoundStart() {
    soundFramesPlayed = 0;
    musicPlayer.start();
}

// The next `frames` frames the device plays, as floats: left channel, then
// right, at the address returned.
EMSCRIPTEN_KEEPALIVE const float* lumenSoundPlay(int frames) {
    if (frames < 0) frames = 0;
    if (frames > largestSoundRequest) frames = largestSoundRequest;
    SoundCursor cursor{0, frames};
    drivenOutputPlay(soundFramesPlayed, soundFramesPlayed + static_cast<uint64_t>(frames), takeSound, &cursor);
    return soundOut;
}

EMSCRIPTEN_KEEPALIVE void lumenSoundStop() {
    if (musicPlayer.module != nullptr) musicPlayer.stop();
}

// The frame hashes, as lumen-capture --frame-hashes writes them at 60 frames
// a second: begun, then stepped `most` frames at a time until it answers -1.
EMSCRIPTEN_KEEPALIVE int lumenCaptureBegin() {
    captureLines.clear();
    captureSequence = frameSequenceStart;
    if (!writeModelFile() || !captureBegin(captureRun, frameRateOfCapture, modelPath)) return 0;
    return 1;
}

EMSCRIPTEN_KEEPALIVE int lumenCaptureFrames(int most) {
    char line[frameHashLineSize];
    for (int done = 0; done < most; ++done) {
        const uint64_t index = captureRun.frameIndex;
        if (!captureStep(captureRun, nullptr)) {
            captureEnd(captureRun);
            formatSequenceHashLine(line, captureSequence);
            captureLines += line;
            return -1;
        }
        const uint64_t hash = hashFrame(frameBuffer.pixels, framePixelCount);
        captureSequence = addFrameHash(captureSequence, hash);
        formatFrameHashLine(line, index, hash, musicPlayer.getOrder(), musicPlayer.getRow());
        captureLines += line;
    }
    return most;
}

EMSCRIPTEN_KEEPALIVE const char* lumenCaptureHashes() { return captureLines.c_str(); }

// The whole show offline, as the native whole-show benchmark plays it: the
// drawing and presenting of each frame timed apart from the sound. Fills
// `results` with the frame count, the mean and the slowest frame and the
// sound's share per frame, in milliseconds, and `frameTimes` with each
// frame's time (up to `capacity` of them).
EMSCRIPTEN_KEEPALIVE void lumenBenchShow(double* results, double* frameTimes, int capacity) {
    CaptureTimes times;
    // performance.now(): its readings cost next to nothing, but come in
    // steps of up to 0.1 ms on a page that is not isolated.
    if (writeModelFile()) times = captureTimeShow(modelPath, emscripten_get_now, 0).value;
    double worst = 0;
    for (size_t i = 0; i < times.frames.size(); ++i) {
        worst = times.frames[i] > worst ? times.frames[i] : worst;
        if (i < static_cast<size_t>(capacity)) frameTimes[i] = times.frames[i];
    }
    const double count = static_cast<double>(times.frames.size());
    results[0] = count;
    results[1] = count > 0 ? times.drawing / count : 0;
    results[2] = worst;
    results[3] = count > 0 ? times.sound / count : 0;
}

}  // extern "C"
