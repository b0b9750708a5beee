#include "capture_run.h"

#include <utility>

#include "audio/driven_output.h"
#include "audio/music_player.h"
#include "core/platform.h"
#include "display/display.h"
#include "show/show.h"

namespace {

bool showEnded = false;

void noteShowEnd() {
    // The program would release the display and end here; the capture keeps
    // running its own loop and closes the display itself.
    showEnded = true;
    closeDisplay();
}

// Appends what the device plays (each block was mixed a few blocks earlier).
void collectPlayed(const int16_t* frames, int32_t count, void* played) {
    auto& samples = *static_cast<std::vector<int16_t>*>(played);
    samples.insert(samples.end(), frames, frames + 2 * static_cast<size_t>(count));
}

}  // namespace

double captureFrameTime(const CaptureRun& run, uint64_t index) {
    return static_cast<double>(index) / run.fps;
}

Status captureBegin(CaptureRun& run, int32_t fps, const char* modelPath) {
    run = CaptureRun{};
    run.fps = fps;
    showEnded = false;
    // The capture runs the thread's passes itself, in step with the frames.
    drivenOutputTakeOver();
    if (musicPlayer.module != nullptr) musicPlayer.stop();
    prepareShowWithModel(modelPath);
    rewindShow();
    setShowEndHandler(noteShowEnd);
    // Frame k is on screen from k / fps seconds for one frame: it shows the
    // sound heard half a frame in, as the program's frames do.
    displayShowFramesFor(nanosecondsPerSecond / fps);
    if (!openDisplay(showWindowName, frameWidth, frameHeight)) return failure("the virtual display cannot be opened");
    startShow();
    return success();
}

void captureEnd(CaptureRun& run) {
    if (!run.finished && musicPlayer.module != nullptr) musicPlayer.stop();
    run.finished = true;
    closeDisplay();
    setShowEndHandler(nullptr);
    displayShowFramesFor(0);
}

bool captureStep(CaptureRun& run, std::vector<int16_t>* played) {
    captureAdvanceSound(run, played);
    return captureDrawFrame(run);
}

void captureAdvanceSound(CaptureRun& run, std::vector<int16_t>* played) {
    if (run.finished) return;
    // Exact over any length: frame k is shown at k / fps seconds.
    const uint64_t target = run.frameIndex * captureSampleRate / static_cast<uint64_t>(run.fps);
    drivenOutputPlay(run.framesPlayed, target, played != nullptr ? collectPlayed : nullptr, played);
}

bool captureDrawFrame(CaptureRun& run) {
    if (run.finished) return false;
    drawShowFrame();
    if (showEnded || showFinished()) {
        run.finished = true;
        return false;
    }
    presentFrame(frameBuffer.pixels);
    ++run.frameIndex;
    return true;
}

Result<CaptureTimes> captureTimeShow(const char* modelPath, double (*clock)(), double readingCost) {
    CaptureTimes times;
    CaptureRun run;
    if (const Status begun = captureBegin(run, 60, modelPath); !begun) return failureOf(begun);
    for (;;) {
        const double start = clock();
        captureAdvanceSound(run, nullptr);
        const double mixed = clock();
        const bool drawn = captureDrawFrame(run);
        const double end = clock();
        times.sound += mixed - start - readingCost;
        if (!drawn) break;
        times.drawing += end - mixed - readingCost;
        times.frames.push_back(end - mixed - readingCost);
    }
    captureEnd(run);
    return success(std::move(times));
}
