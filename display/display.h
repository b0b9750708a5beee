#pragma once
#include <cstdint>

#include "display/display_platform.h"
#include "display/pixel_converter.h"

// The one display of the program, full screen or in a window. Opened once
// by the entry, written once per frame by presentFrame, and released with
// closeDisplay right before the process ends: by the window procedure on
// Escape or on closing the window, by the frame step when the song is over,
// and by the capture when it has written its last frame.
struct DisplaySession {
    bool open;              // displayPlatformOpen succeeded and a converter was found
    int32_t width;          // size asked for at opening: presentFrame converts
    int32_t height;         //   height rows of width pixels
    int32_t active;         // last activation state reported (0 = in the background)
    int32_t bytesPerPixel;  // of the display's layout: 4, 3 or 2
    PixelConverter converter;
};

extern DisplaySession displaySession;

// Opens the window named `windowName` (also its title) and a width x height
// display, full screen or in a window, and picks the converter for its pixel
// layout. Returns false on any failure, leaving in place what was done so far.
// With LUMEN_FRAME_STATS=1 in the environment, the flips are timed from here
// until closeDisplay.
bool openDisplay(const char* windowName, int32_t width, int32_t height, ScreenMode mode = ScreenMode::fullScreen);

// Handles pending window messages, then converts `pixels` (width x height,
// row after row) into the back buffer and flips. Returns 1 when the frame was
// shown or skipped because the program is in the background, 0 when the back
// buffer could not be locked (the frame is lost; the next call tries again).
int32_t presentFrame(const uint32_t* pixels);

// How far from now lies the middle of the time during which the frame
// presented next will be on screen, in nanoseconds: the moment whose sound a
// frame drawn now should show, so that every picture is within half a
// refresh of what is heard while it is seen.
int64_t displayNextFrameMidpointDelay();

// For runs that show each frame at once for a fixed time (a capture at N
// frames a second): that time, in place of what the edge foresees; 0 gives
// the edge its say again.
void displayShowFramesFor(int64_t period);

// Releases the display and gives the desktop back. Safe to call twice. The
// first call writes the frame statistics line to standard error when they
// were asked for.
void closeDisplay();

// Window messages, with the values the Win32 message loop uses, so that a
// Win32 window procedure can hand its messages on unchanged.
constexpr uint32_t windowMessageClose = 0x10;        // WM_CLOSE
constexpr uint32_t windowMessageActivateApp = 0x1C;  // WM_ACTIVATEAPP: wParam 0 = inactive
constexpr uint32_t windowMessageSetCursor = 0x20;    // WM_SETCURSOR
constexpr uint32_t windowMessageKeyDown = 0x100;     // WM_KEYDOWN: wParam = virtual key
constexpr uint32_t windowMessageSysKeyDown = 0x104;  // WM_SYSKEYDOWN: a key pressed with Alt
constexpr uintptr_t virtualKeyEscape = 27;           // VK_ESCAPE
constexpr uintptr_t virtualKeyReturn = 0x0D;         // VK_RETURN
constexpr uintptr_t virtualKeyF11 = 0x7A;            // VK_F11

enum class WindowResult {
    handled,         // the message was dealt with; the result is 0
    defaultHandling  // the platform's default handling applies
};

// The window's logic, run on the main thread by displayPlatformPumpMessages.
// Escape and closing the window release the display and end the process with
// exit code 0; F11 and Alt+Enter switch between the whole screen and a
// window; activation sets the active flag; other keys are ignored, and other
// Alt keys (Alt+F4) are left to the platform.
WindowResult windowProcedure(uint32_t message, uintptr_t wParam);
