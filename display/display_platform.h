#pragma once
#include <cstdint>

// The display's platform edge. The logic of opening, presenting, closing and
// of the window's events lives in display/display.cpp and calls only these.
// Implemented by the SDL2, Win32, web and virtual platform libraries.

// The pixel layout the display reports; choosePixelConverter decides from it.
// An alpha mask other than 0 asks for those bits to be written opaque: a
// surface that blends with what lies behind it (a web page's canvas) shows a
// pixel of alpha 0 as transparent. Displays that ignore alpha report 0.
struct PixelLayout {
    uint32_t bitCount;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask = 0;
};

// How the display first appears: over the whole screen in the desktop's own
// mode, in a window that can be resized and switched to the whole screen and
// back, or over the whole screen switched to the picture's own size
// (exclusive). An edge or a screen that cannot switch to that size shows the
// whole screen in the desktop's mode instead and says so on standard error.
enum class ScreenMode { fullScreen, window, exclusive };

// Opens the window named `windowName` and a width x height picture shown as
// `mode` asks, trying 32, then 24, then 16 bits per pixel, with a back buffer
// that can be locked. On success fills `layout` and returns true; on failure
// returns false and leaves in place whatever it had done (closeDisplay
// releases it).
bool displayPlatformOpen(const char* windowName, int32_t width, int32_t height, ScreenMode mode,
                         PixelLayout* layout);

// Takes every pending message of the window, on this thread, and hands what
// the show acts on to handleShowEvent (display/display.h) as show events.
void displayPlatformPumpMessages();

// Brings back surfaces lost to another program; failure is ignored.
void displayPlatformRestore();

// Locks the whole back buffer, waiting while it is busy. On success sets the
// address of its first pixel and its row pitch in bytes.
bool displayPlatformLock(uint8_t** firstPixel, int32_t* pitch);

// Hands the written pixels back; `firstPixel` is what the lock returned.
void displayPlatformUnlock(uint8_t* firstPixel);

// Makes the back buffer visible, waiting until the flip can be done.
void displayPlatformFlip();

// When the frame presented next will be seen: from the flip that shows it
// (as the edge foresees it at `now`; `now` itself when it would flip at once)
// for one refresh period, until the flip after it.
struct FrameShowing {
    int64_t from;
    int64_t period;
};
FrameShowing displayPlatformNextShowing(int64_t now);

// Switches between the whole screen and a window, where the edge can.
void displayPlatformToggleFullScreen();

// Releases what displayPlatformOpen made, in the order: surfaces, the display
// object (restoring the desktop mode), the window, the library. Safe to call
// with nothing open and a second time.
void displayPlatformClose();
