#pragma once
#include <SDL.h>

// What happens to the show's window behind SDL's back on X11. Xlib's own
// handlers end the program with a dump of the failed request ("X Error of
// failed request: BadDrawable ... X_ShmPutImage") when another program
// destroys the window, and with a bare "fatal IO error" when the connection
// to the X server is lost. These handlers tell the user in plain words
// instead: a lost connection ends the program at once with exit code 1; a
// destroyed window is noted, and the display ends the show at its next pump.

// Takes over Xlib's handlers for `window`, where it is on X11; elsewhere
// (Wayland) does nothing. Xlib is not linked: its functions are taken from
// the copy SDL has loaded.
void x11WatchWindow(SDL_Window* window);

// True once an X request about the watched window has failed: another
// program has destroyed it. The window stays watched after the program
// destroys it itself, so that the requests that then fail on a window
// already gone pass quietly.
bool x11WindowDestroyed();
