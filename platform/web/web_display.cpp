// The web page's display: a 640x480 canvas. The frame is converted into a
// back buffer in the program's memory with alpha 255 (the canvas would show
// alpha 0 as transparent) and copied to the canvas at each flip; the page
// scales the canvas to the window. The flip never waits: the browser calls
// for a frame at each refresh of the screen.
#include <emscripten.h>

#include <vector>

#include "display/display.h"
#include "display/display_platform.h"
#include "display/frame_pacing.h"

namespace {

std::vector<uint8_t> backBuffer;
int32_t surfaceWidth = 0;
int32_t surfaceHeight = 0;
// The page's visibility as last handed to the show; -1 before the first.
int32_t reportedVisible = -1;

// The screen's refresh, learnt from the time between animation frames. An
// interval outside these bounds is a skipped frame or a hidden page, not a
// refresh, and is not learnt from.
int64_t refreshPeriod = showFramePeriod;
constexpr int64_t shortestRefresh = nanosecondsPerSecond / 360;
constexpr int64_t longestRefresh = nanosecondsPerSecond / 24;
// Each interval moves the estimate by this fraction of its difference.
constexpr int64_t refreshSmoothing = 16;
int64_t lastFlip = 0;  // when the last frame went to the canvas; 0 before the first

EM_JS(void, webCanvasOpen, (int32_t width, int32_t height), { Module.lumenCanvasOpen(width, height); });

EM_JS(void, webCanvasShow, (const uint8_t* pixels, int32_t width, int32_t height), {
    Module.lumenCanvasShow(pixels, width, height);
});

EM_JS(int32_t, webPageVisible, (), { return Module.lumenPageVisible() ? 1 : 0; });

}  // namespace

bool displayPlatformOpen(const char* /*windowName*/, int32_t width, int32_t height, ScreenMode /*mode*/,
                         PixelLayout* layout) {
    surfaceWidth = width;
    surfaceHeight = height;
    backBuffer.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    reportedVisible = -1;
    lastFlip = 0;
    webCanvasOpen(width, height);
    // Bytes red, green, blue, alpha in memory: the canvas's ImageData.
    *layout = PixelLayout{32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    return true;
}

// The page's only show event: whether it can be seen. Keys, touches, full
// screen and the cursor are the page's own business (its script ends the
// show).
void displayPlatformPumpMessages() {
    const int32_t visible = webPageVisible();
    if (visible != reportedVisible) {
        reportedVisible = visible;
        handleShowEvent({visible != 0 ? ShowEventKind::activated : ShowEventKind::deactivated});
    }
}

void displayPlatformRestore() {}

bool displayPlatformLock(uint8_t** firstPixel, int32_t* pitch) {
    if (backBuffer.empty()) return false;
    *firstPixel = backBuffer.data();
    *pitch = surfaceWidth * 4;
    return true;
}

void displayPlatformUnlock(uint8_t* /*firstPixel*/) {}

void displayPlatformFlip() {
    webCanvasShow(backBuffer.data(), surfaceWidth, surfaceHeight);
    // The page flips once per animation frame: the time between two flips
    // is the display's refresh, taken as the mean of recent ones.
    const int64_t now = platformClockNanoseconds();
    if (lastFlip > 0) {
        const int64_t interval = now - lastFlip;
        if (interval >= shortestRefresh && interval <= longestRefresh) {
            refreshPeriod += (interval - refreshPeriod) / refreshSmoothing;
        }
    }
    lastFlip = now;
}

// A frame drawn in an animation frame reaches the screen with the next
// refresh and stays for one.
FrameShowing displayPlatformNextShowing(int64_t now) {
    return {now + refreshPeriod, refreshPeriod};
}

// Full screen is the page's own business (its script asks the browser).
void displayPlatformToggleFullScreen() {}

void displayPlatformClose() {
    // The canvas stays: the page draws its end screen on it.
    reportedVisible = -1;
}
