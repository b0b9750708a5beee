#include "core/frame_buffer.h"
#include "display/display.h"
#include "show/options.h"
#include "show/show.h"

// The program: prepare the show, open the display, start the music, then draw
// and present frames for as long as the process lives. The process ends from
// the window's events (Escape, closing the window) or from the show itself.
int main(int argc, char** argv) {
    ShowOptions options;
    int exitCode = 0;
    if (!readShowOptions(argc, argv, &options, &exitCode)) {
        return exitCode;
    }
    prepareShow();
    if (!openDisplay(showWindowName, frameWidth, frameHeight, options.screenMode)) {
        // What the opening did is undone: the desktop's mode comes back.
        closeDisplay();
        return 1;
    }
    startShow();
    for (;;) {
        drawShowFrame();
        presentFrame(frameBuffer.pixels);
    }
}
