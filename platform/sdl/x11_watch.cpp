#include "x11_watch.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

#include "core/platform.h"
#include "core/tell_user.h"

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using ConnectionHandler = int (*)(Display*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
using SetConnectionHandler = ConnectionHandler (*)(ConnectionHandler);

// Xlib calls the handlers on the thread that made the request: the main
// thread, which also reads these.
std::atomic<XID> watchedWindow{0};
std::atomic<bool> destroyed{false};
ErrorHandler earlierErrorHandler = nullptr;

// Once the window is gone, SDL's requests fail on it (BadDrawable from
// X_ShmPutImage under the software renderer, GLXBadDrawable under the
// OpenGL one) and on what it had learnt of it (BadWindow from
// X_TranslateCoords, naming window 0). So any failed request on the window,
// and any BadWindow or BadDrawable at all, are taken as its end; SDL makes
// none of those otherwise, except where it sets a handler of its own. Other
// errors go to the handler that was there before, as they would have.
int onXError(Display* display, XErrorEvent* error) {
    const XID window = watchedWindow.load();
    const bool aboutAWindow = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (window != 0 && (error->resourceid == window || aboutAWindow)) {
        destroyed = true;
        return 0;
    }
    return earlierErrorHandler != nullptr ? earlierErrorHandler(display, error) : 0;
}

// Xlib ends the process when this returns: it must not.
int onConnectionLost(Display*) {
    const char* display = std::getenv("DISPLAY");
    tellUser("the connection to the X server at DISPLAY=%s was lost (the desktop ended, or closed lumen's "
             "connection): the show ends",
             display != nullptr ? display : "");
    platformExitProcess(1);
}

template <typename Function>
Function xlibFunction(void* xlib, const char* name) {
    return reinterpret_cast<Function>(dlsym(xlib, name));
}

}  // namespace

void x11WatchWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    // Only the copy already loaded; it stays loaded with SDL.
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    const auto setErrorHandler = xlibFunction<SetErrorHandler>(xlib, "XSetErrorHandler");
    const auto setConnectionHandler = xlibFunction<SetConnectionHandler>(xlib, "XSetIOErrorHandler");
    if (setErrorHandler == nullptr || setConnectionHandler == nullptr) return;
    destroyed = false;
    watchedWindow = info.info.x11.window;
    const ErrorHandler earlier = setErrorHandler(onXError);
    if (earlier != onXError) earlierErrorHandler = earlier;
    setConnectionHandler(onConnectionLost);
}

bool x11WindowDestroyed() {
    return destroyed.load();
}
