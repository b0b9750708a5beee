#pragma once
#include <cstdint>

// Where the show's picture goes on a screen, or in a window, of a given size.
//
// The picture keeps its shape (640x480 is 4:3) and is centred, with black
// around it. It is enlarged by the largest whole factor that fits, so that
// every picture pixel becomes the same square of screen pixels, as long as
// that covers at least three quarters of the area the largest 4:3 rectangle
// on the screen would. Below that (2x on 1366x768 would not fit, and 1x
// covers only 39% of 1024x768), the picture fills that largest rectangle and
// is scaled with a smooth filter instead: a fractional factor with nearest
// sampling would make some pixels wider than others.
//
// Examples: 640x480 and 1280x1024 get 1x and 2x exactly, 1920x1080 gets 2x
// (1280x960 covers 79% of 1440x1080), 3840x2160 gets 4x (79% again);
// 1366x768 and 1024x768 get a smooth 1024x768, 1920x1200 a smooth 1600x1200
// (2x would cover 64% of it).

struct PicturePlacement {
    int32_t x;       // left column and top row of the picture on the screen
    int32_t y;
    int32_t width;   // size of the picture on the screen; 0 for an empty screen
    int32_t height;
    bool smooth;     // scaled with a smooth (linear) filter; false: a whole
                     // factor, each picture pixel a square of screen pixels
};

// The whole factor's picture must cover at least this share of the largest
// rectangle of the picture's shape, or the picture is scaled smoothly to fill it.
constexpr int64_t wholeFactorShareNumerator = 3;
constexpr int64_t wholeFactorShareDenominator = 4;

// A window opens at this factor where the desktop has room for it, otherwise
// at the largest whole factor that fits (at least 1).
constexpr int32_t defaultWindowFactor = 2;

// The placement of a pictureWidth x pictureHeight picture on a screen of
// screenWidth x screenHeight. A size of 0 or less on either side gives an
// empty placement (nothing to draw).
PicturePlacement placePicture(int32_t screenWidth, int32_t screenHeight, int32_t pictureWidth, int32_t pictureHeight);

// The whole factor a window opens at on a desktop of the given (usable) size.
int32_t windowFactor(int32_t desktopWidth, int32_t desktopHeight, int32_t pictureWidth, int32_t pictureHeight);
