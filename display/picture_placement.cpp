/*
 * Fits the picture two ways, both keeping its exact width:height ratio: as a whole multiple of its
 * size, or as the largest rectangle built from its reduced ratio step. The whole multiple wins
 * when its area reaches three quarters of that rectangle's. For 640x480 on 1920x1080, 2x gives
 * 1280x960, and the largest 4x3 fit is 1440x1080. The test is 4 x 1,228,800 ≥ 3 x 1,555,200, so 2x
 * is kept. Either size is then centred. windowFactor reuses the whole-factor test.
 */
#include "display/picture_placement.h"

#include <algorithm>
#include <numeric>

namespace {

// The largest whole factor at which the picture fits on the screen (0 when
// even 1x does not).
int32_t largestWholeFactor(int32_t screenWidth, int32_t screenHeight, int32_t pictureWidth, int32_t pictureHeight) {
    return std::min(screenWidth / pictureWidth, screenHeight / pictureHeight);
}

PicturePlacement centred(int32_t screenWidth, int32_t screenHeight, int32_t width, int32_t height, bool smooth) {
    // Odd leftovers round down, so the spare column or row lands on the right or bottom edge.
    return {(screenWidth - width) / 2, (screenHeight - height) / 2, width, height, smooth};
}

}  // namespace

PicturePlacement placePicture(int32_t screenWidth, int32_t screenHeight, int32_t pictureWidth, int32_t pictureHeight) {
    const PicturePlacement nothing = {0, 0, 0, 0, false};
    if (screenWidth <= 0 || screenHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) {
        return nothing;
    }
    // The largest rectangle of exactly the picture's shape: a whole number
    // of its smallest steps (4x3 for 640x480).
    const int32_t common = std::gcd(pictureWidth, pictureHeight);
    const int32_t stepWidth = pictureWidth / common;
    const int32_t stepHeight = pictureHeight / common;
    // On 1366x768 with a 4x3 step this is min(341, 256) = 256, giving 1024x768.
    const int32_t steps = std::min(screenWidth / stepWidth, screenHeight / stepHeight);
    if (steps == 0) {
        return nothing;
    }
    const int64_t fitWidth = static_cast<int64_t>(stepWidth) * steps;
    const int64_t fitHeight = static_cast<int64_t>(stepHeight) * steps;

    const int32_t factor = largestWholeFactor(screenWidth, screenHeight, pictureWidth, pictureHeight);
    const int64_t wholeWidth = static_cast<int64_t>(pictureWidth) * factor;
    const int64_t wholeHeight = static_cast<int64_t>(pictureHeight) * factor;
    // The share test is cross-multiplied in 64 bits, so it needs no division or floating point.
    if (factor >= 1 && wholeFactorShareDenominator * wholeWidth * wholeHeight >=
                           wholeFactorShareNumerator * fitWidth * fitHeight) {
        return centred(screenWidth, screenHeight, static_cast<int32_t>(wholeWidth), static_cast<int32_t>(wholeHeight),
                       false);
    }
    return centred(screenWidth, screenHeight, static_cast<int32_t>(fitWidth), static_cast<int32_t>(fitHeight), true);
}

int32_t windowFactor(int32_t desktopWidth, int32_t desktopHeight, int32_t pictureWidth, int32_t pictureHeight) {
    // This guard also keeps largestWholeFactor from dividing by zero.
    if (pictureWidth <= 0 || pictureHeight <= 0) {
        return 1;
    }
    const int32_t fits = largestWholeFactor(desktopWidth, desktopHeight, pictureWidth, pictureHeight);
    // A desktop too small even for 1x still opens the window at 1.
    return std::clamp(fits, 1, defaultWindowFactor);
}
