#pragma once
#include <cstdint>

#include "display/display_platform.h"
#include "display/pixel_converter.h"

// The one display of the program, full screen or in a window. Opened once
// by the entry, written once per frame by presentFrame, and released with
// closeDisplay right before the process ends: by handleShowEvent on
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

// What happens to the show's window, in the show's own words. Each platform
// edge turns its own events into these and hands them, one by one, to
// handleShowEvent while it pumps the window's messages.
enum class ShowKey {
    escape,    // ends the show
    f11,       // switches between the whole screen and a window
    altEnter,  // Enter with Alt held: switches as F11 does
    other      // any other key: ignored
};

enum class ShowEventKind {
    keyPressed,   // a key went down (not a key held down repeating)
    closing,      // the user closes the window
    activated,    // the show is in front and seen: frames are drawn
    deactivated   // in the background, minimised or hidden: frames are skipped
};

struct ShowEvent {
    ShowEventKind kind;
    ShowKey key = ShowKey::other;  // the key of keyPressed
};

// The window's logic, run on the main thread by displayPlatformPumpMessages.
// Escape and closing the window stop the sound, release the display and end
// the process with exit code 0; F11 and Alt+Enter switch between the whole
// screen and a window; activation sets the active flag; other keys are
// ignored.
void handleShowEvent(const ShowEvent& event);
