#include "display/display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform.h"
#include "core/tell_user.h"
#include "display/display_platform.h"
#include "display/frame_stats.h"

DisplaySession displaySession;

namespace {

FrameStats frameStats;

// Room for the flips of a show of a few minutes without growing mid-show.
constexpr size_t expectedFlips = 16384;

void startFrameStats() {
    const char* wanted = std::getenv("LUMEN_FRAME_STATS");
    frameStats = FrameStats{};
    if (wanted == nullptr || std::strcmp(wanted, "1") != 0) {
        return;
    }
    frameStats.recording = true;
    frameStats.flipTimes.reserve(expectedFlips);
    frameStats.startClock = platformClockNanoseconds();
    frameStats.startCpu = platformProcessCpuNanoseconds();
}

// Once, when the display is released: the show has ended, by itself or by
// the user's hand.
void reportFrameStats() {
    if (!frameStats.recording) {
        return;
    }
    frameStats.recording = false;
    const FrameStatsSummary summary =
        summarizeFrames(frameStats.flipTimes, platformProcessCpuNanoseconds() - frameStats.startCpu,
                        platformClockNanoseconds() - frameStats.startClock);
    char line[256];
    formatFrameStats(summary, line, sizeof line);
    std::fputs(line, stderr);
    std::fflush(stderr);
}

}  // namespace

bool openDisplay(const char* windowName, int32_t width, int32_t height, ScreenMode mode) {
    displaySession.width = width;
    displaySession.height = height;
    if (width <= 0 || height <= 0) {
        return false;
    }

    PixelLayout layout{};
    if (!displayPlatformOpen(windowName, width, height, mode, &layout)) {
        return false;
    }
    const PixelConverter converter =
        choosePixelConverter(layout.bitCount, layout.redMask, layout.greenMask, layout.blueMask, layout.alphaMask);
    if (converter == nullptr) {
        tellUser("the display's pixels (%u bits, red 0x%X, green 0x%X, blue 0x%X) are of a kind lumen cannot draw",
                 layout.bitCount, layout.redMask, layout.greenMask, layout.blueMask);
        return false;
    }
    displaySession.converter = converter;
    displaySession.bytesPerPixel = static_cast<int32_t>(layout.bitCount / 8);
    displaySession.open = true;
    startFrameStats();
    return true;
}

int32_t presentFrame(const uint32_t* pixels) {
    displayPlatformPumpMessages();

    if (displaySession.active == 0) {
        platformSleep(1);
        return 1;
    }
    // Nothing to draw into before a successful opening.
    if (!displaySession.open) {
        return 0;
    }

    displayPlatformRestore();

    uint8_t* firstPixel = nullptr;
    int32_t pitch = 0;
    if (!displayPlatformLock(&firstPixel, &pitch)) {
        return 0;
    }

    const int32_t width = displaySession.width;
    const int32_t rowBytes = width * displaySession.bytesPerPixel;
    // A pitch shorter than one converted row would make the rows overlap and
    // the last one run past the surface: refuse the frame instead.
    if (firstPixel == nullptr || pitch < rowBytes) {
        displayPlatformUnlock(firstPixel);
        return 0;
    }

    const PixelConverter converter = displaySession.converter;
    if (pitch == rowBytes) {
        // Rows without padding between them: the whole frame is one long row.
        converter(pixels, firstPixel, width * displaySession.height);
    } else {
        const uint32_t* source = pixels;
        uint8_t* destination = firstPixel;
        for (int32_t y = 0; y < displaySession.height; ++y) {
            converter(source, destination, width);
            source += width;
            destination += pitch;
        }
    }

    displayPlatformUnlock(firstPixel);
    displayPlatformFlip();
    if (frameStats.recording) {
        frameStats.flipTimes.push_back(platformClockNanoseconds());
    }
    platformSleep(0);
    return 1;
}

namespace {
int64_t fixedFramePeriod = 0;
}  // namespace

void displayShowFramesFor(int64_t period) {
    fixedFramePeriod = period > 0 ? period : 0;
}

int64_t displayNextFrameMidpointDelay() {
    if (fixedFramePeriod > 0) return fixedFramePeriod / 2;
    const int64_t now = platformClockNanoseconds();
    const FrameShowing showing = displayPlatformNextShowing(now);
    return showing.from + showing.period / 2 - now;
}

void closeDisplay() {
    reportFrameStats();
    displayPlatformClose();
    displaySession.open = false;
    displaySession.active = 0;
    displaySession.converter = nullptr;
}

namespace {

// Escape or closing the window: the sound stops first, then the display is
// released and the process ends with exit code 0.
[[noreturn]] void endAtTheUsersWord() {
    platformSilenceSound();
    closeDisplay();
    platformExitProcess(0);
}

}  // namespace

void handleShowEvent(const ShowEvent& event) {
    switch (event.kind) {
        case ShowEventKind::activated:
            displaySession.active = 1;
            return;
        case ShowEventKind::deactivated:
            displaySession.active = 0;
            return;
        case ShowEventKind::closing:
            endAtTheUsersWord();
        case ShowEventKind::keyPressed:
            if (event.key == ShowKey::escape) endAtTheUsersWord();
            if (event.key == ShowKey::f11 || event.key == ShowKey::altEnter) displayPlatformToggleFullScreen();
            return;
    }
}
