// The display on SDL2: a desktop-wide full-screen window, or a resizable
// window, showing a 640x480 picture placed by the core's rule (a whole factor
// kept sharp, or the largest 4:3 area smoothly, black around it), fed from a
// streaming texture that serves as the back buffer.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform.h"
#include "core/tell_user.h"
#include "display/display.h"
#include "display/display_platform.h"
#include "display/frame_pacing.h"
#include "display/picture_placement.h"
#include "sdl_display.h"
#include "x11_watch.h"

const uint32_t sdlTextureFormats[sdlTextureFormatCount] = {
    SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_BGR888, SDL_PIXELFORMAT_ABGR8888,
    SDL_PIXELFORMAT_BGR24,  SDL_PIXELFORMAT_RGB24,    SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_BGR565,
    SDL_PIXELFORMAT_RGB555, SDL_PIXELFORMAT_BGR555,
};

bool sdlPixelLayout(uint32_t format, PixelLayout* layout) {
    int bits = 0;
    Uint32 red = 0, green = 0, blue = 0, alpha = 0;
    if (SDL_PixelFormatEnumToMasks(format, &bits, &red, &green, &blue, &alpha) == SDL_FALSE || red == 0 ||
        green == 0 || blue == 0) {
        return false;
    }
    layout->bitCount = static_cast<uint32_t>(SDL_BYTESPERPIXEL(format)) * 8;
    layout->redMask = red;
    layout->greenMask = green;
    layout->blueMask = blue;
    return true;
}

ShowKey sdlShowKey(const SDL_Keysym& key) {
    const bool enter = key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER;
    if (key.sym == SDLK_ESCAPE) return ShowKey::escape;
    if (key.sym == SDLK_F11) return ShowKey::f11;
    if (enter && (key.mod & KMOD_ALT) != 0) return ShowKey::altEnter;
    return ShowKey::other;
}

namespace {

struct SdlDisplay {
    bool videoStarted;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    bool locked;
    int32_t pictureWidth;  // the texture's size
    int32_t pictureHeight;
    bool fullScreen;       // over the whole display; false: in a window
    SDL_Rect windowPlace;  // the window's place before it went full screen; width 0: none yet
    bool framed;           // the window had a window manager's frame when it went full screen
    bool focusSeen;        // a real focus event arrived: it decides from now on
    bool activationSent;   // activation was reported at least once
    FramePacer pacer;      // period 0: vsync alone sets the pace
    int64_t refreshPeriod; // how long a presented frame stays on screen
    int64_t lastPresent;   // when the last frame was presented; 0 before the first
    void (*finishDrawing)();  // the OpenGL renderer's glFinish, null for other renderers
};

SdlDisplay sdl;

// Drivers that open a "display" nobody can see. The show refuses them unless
// asked for one on purpose (tests that run without an X server).
bool offscreenAllowed() {
    const char* allow = std::getenv("LUMEN_ALLOW_OFFSCREEN");
    return allow != nullptr && std::strcmp(allow, "1") == 0;
}

bool invisibleDriver(const char* driver) {
    if (driver == nullptr) {
        return true;
    }
    const bool invisible = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
    return invisible && !offscreenAllowed();
}

// Tries the 32-bit layouts, then 24, then 16, among the formats the renderer
// takes without converting; falls back to 32-bit red high, which every
// renderer accepts (converting it itself if need be).
Uint32 chooseTextureFormat(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        for (Uint32 candidate : sdlTextureFormats) {
            for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
                if (info.texture_formats[i] == candidate) {
                    return candidate;
                }
            }
        }
    }
    return SDL_PIXELFORMAT_RGB888;
}

void reportActivation(bool active) {
    sdl.activationSent = true;
    handleShowEvent({active ? ShowEventKind::activated : ShowEventKind::deactivated});
}


void handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            sdl.focusSeen = true;
            reportActivation(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // A window keeps playing beside whatever has the focus (a call,
            // a screen recorder); full screen pauses as another program
            // takes the screen.
            sdl.focusSeen = true;
            if (sdl.fullScreen) {
                reportActivation(false);
            }
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            reportActivation(false);
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
            // Without a window manager no focus event ever comes: a window
            // that is on screen then counts as active.
            if (!sdl.focusSeen || (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_INPUT_FOCUS) != 0) {
                reportActivation(true);
            }
            break;
        case SDL_WINDOWEVENT_ENTER:
            // The cursor is hidden over the show only when it fills the screen.
            if (sdl.fullScreen) {
                SDL_ShowCursor(SDL_DISABLE);
            }
            break;
        case SDL_WINDOWEVENT_CLOSE:
            handleShowEvent({ShowEventKind::closing});
            break;
        default:
            break;
    }
}

bool hasValue(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// The display the environment names, for the messages: DISPLAY's value,
// Wayland's where only that is set.
const char* desktopName() {
    if (hasValue("DISPLAY")) return std::getenv("DISPLAY");
    if (hasValue("WAYLAND_DISPLAY")) return std::getenv("WAYLAND_DISPLAY");
    return "";
}

// Why no desktop could be reached, told once, in the words of the one who
// started lumen.
void tellNoDesktop() {
    if (hasValue("SDL_VIDEODRIVER")) {
        tellUser("cannot open the display: SDL's video driver \"%s\" (SDL_VIDEODRIVER) did not start: %s",
                 std::getenv("SDL_VIDEODRIVER"), SDL_GetError());
    } else if (!hasValue("DISPLAY") && !hasValue("WAYLAND_DISPLAY")) {
        tellUser("no desktop to show the show on: DISPLAY is not set (start lumen from a desktop session, or set "
                 "DISPLAY to the X display to use)");
    } else if (hasValue("DISPLAY")) {
        tellUser("cannot open the display: no X server answers at DISPLAY=%s (is the desktop running, and may "
                 "this user use it?)",
                 std::getenv("DISPLAY"));
    } else {
        tellUser("cannot open the display: no Wayland desktop answers at WAYLAND_DISPLAY=%s",
                 std::getenv("WAYLAND_DISPLAY"));
    }
}

// Starts SDL's video on a driver that can reach a desktop. Unless a driver
// was named in SDL_VIDEODRIVER, only the desktops the environment names are
// tried, so that a machine without any fails quietly instead of SDL probing
// (and printing about) every driver it knows, or picking its offscreen
// driver by itself and opening a display nobody sees.
bool startVideo() {
    if (hasValue("SDL_VIDEODRIVER")) {
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    const char* candidates[3] = {};
    int count = 0;
    if (hasValue("DISPLAY")) {
        candidates[count++] = "x11";
    }
    if (hasValue("WAYLAND_DISPLAY")) {
        candidates[count++] = "wayland";
    }
    if (offscreenAllowed()) {
        candidates[count++] = "offscreen";
    }
    for (int i = 0; i < count; ++i) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, candidates[i]);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            return true;
        }
    }
    return false;
}

// The display answered but would not give the show its window.
bool windowRefused(const char* what) {
    tellUser("cannot open the show's window on the display %s: %s failed: %s", desktopName(), what, SDL_GetError());
    return false;
}

// Where a window of the picture opens on the window's display: at twice the
// picture's size, or the largest whole factor the usable desktop has room for,
// centred.
SDL_Rect defaultWindowPlace(int displayIndex) {
    SDL_Rect desktop{0, 0, sdl.pictureWidth, sdl.pictureHeight};
    if (SDL_GetDisplayUsableBounds(displayIndex, &desktop) != 0) {
        SDL_GetDisplayBounds(displayIndex, &desktop);
    }
    const int32_t factor = windowFactor(desktop.w, desktop.h, sdl.pictureWidth, sdl.pictureHeight);
    const int w = factor * sdl.pictureWidth;
    const int h = factor * sdl.pictureHeight;
    return {desktop.x + (desktop.w - w) / 2, desktop.y + (desktop.h - h) / 2, w, h};
}

int windowDisplayIndex() {
    const int index = SDL_GetWindowDisplayIndex(sdl.window);
    return index >= 0 ? index : 0;
}

void showCursorForMode() {
    SDL_ShowCursor(sdl.fullScreen ? SDL_DISABLE : SDL_ENABLE);
}

// Whether a window manager has put a frame (a title bar, borders) around the
// window.
bool hasFrame() {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    return SDL_GetWindowBordersSize(sdl.window, &top, &left, &bottom, &right) == 0 &&
           (top > 0 || left > 0 || bottom > 0 || right > 0);
}

// Without a window manager nothing answers SDL's request for full screen: the
// window would keep its size while SDL draws for the whole display, showing a
// cropped corner of the picture. An unframed window therefore first covers
// the display by itself; a window manager makes it full screen as asked.
void enterFullScreen() {
    SDL_Rect display;
    if (SDL_GetDisplayBounds(windowDisplayIndex(), &display) != 0) {
        return;
    }
    SDL_GetWindowPosition(sdl.window, &sdl.windowPlace.x, &sdl.windowPlace.y);
    SDL_GetWindowSize(sdl.window, &sdl.windowPlace.w, &sdl.windowPlace.h);
    sdl.framed = hasFrame();
    if (!sdl.framed) {
        SDL_SetWindowPosition(sdl.window, display.x, display.y);
        SDL_SetWindowSize(sdl.window, display.w, display.h);
    }
    if (SDL_SetWindowFullscreen(sdl.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
        sdl.fullScreen = true;
    }
}

// Back to the window's last place, which a window manager restores by
// itself (it knows where its frame was) and is otherwise set by hand; or to
// a new window's place when the show began full screen.
void leaveFullScreen() {
    if (SDL_SetWindowFullscreen(sdl.window, 0) != 0) {
        return;
    }
    sdl.fullScreen = false;
    const bool restoredByManager = sdl.windowPlace.w > 0 && sdl.framed;
    if (restoredByManager) {
        return;
    }
    const SDL_Rect place = sdl.windowPlace.w > 0 ? sdl.windowPlace : defaultWindowPlace(windowDisplayIndex());
    SDL_SetWindowSize(sdl.window, place.w, place.h);
    SDL_SetWindowPosition(sdl.window, place.x, place.y);
}

}  // namespace

bool displayPlatformOpen(const char* windowName, int32_t width, int32_t height, ScreenMode screenMode,
                         PixelLayout* layout) {
    if (!startVideo()) {
        tellNoDesktop();
        return false;
    }
    sdl.videoStarted = true;
    if (invisibleDriver(SDL_GetCurrentVideoDriver())) {
        tellUser("SDL's video driver \"%s\" shows nothing on any screen: unset SDL_VIDEODRIVER to use the desktop",
                 SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "");
        return false;
    }

    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    sdl.pictureWidth = width;
    sdl.pictureHeight = height;
    // The screen's mode is left as the desktop has it.
    if (screenMode == ScreenMode::exclusive) {
        std::fputs("lumen: --exclusive switches the screen on Windows only; "
                   "the show is full screen on the desktop's mode\n", stderr);
    }
    sdl.fullScreen = screenMode != ScreenMode::window;
    sdl.windowPlace = SDL_Rect{};
    sdl.framed = false;
    constexpr int firstDisplay = 0;
    SDL_Rect place = defaultWindowPlace(firstDisplay);
    // Full screen is made at the display's size and place (see enterFullScreen).
    if (sdl.fullScreen && SDL_GetDisplayBounds(firstDisplay, &place) != 0) {
        return windowRefused("finding the screen's size");
    }
    const Uint32 flags = SDL_WINDOW_RESIZABLE | (sdl.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    sdl.window = SDL_CreateWindow(windowName, place.x, place.y, place.w, place.h, flags);
    if (sdl.window == nullptr) {
        return windowRefused("making the window");
    }
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (sdl.renderer == nullptr) {
        sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_PRESENTVSYNC);
    }
    if (sdl.renderer == nullptr) {
        sdl.renderer = SDL_CreateRenderer(sdl.window, -1, 0);
    }
    if (sdl.renderer == nullptr) {
        return windowRefused("drawing into the window");
    }
    // Watched from here: an OpenGL renderer makes the window anew.
    x11WatchWindow(sdl.window);
    const Uint32 format = chooseTextureFormat(sdl.renderer);
    sdl.texture = SDL_CreateTexture(sdl.renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (sdl.texture == nullptr || !sdlPixelLayout(format, layout)) {
        return windowRefused("making the picture's texture");
    }
    // An alpha channel, where the format has one, is not ours: the top byte
    // of every pixel is 0 and must not make the picture transparent.
    SDL_SetTextureBlendMode(sdl.texture, SDL_BLENDMODE_NONE);

    // The flip waits for the display's refresh. On a display faster than
    // 60 Hz it also waits for the next sixtieth of a second; where the rate
    // is unknown (Xvfb reports none) or vsync is not to be had, the timer
    // alone sets the pace, since a vsync of unknown rate would beat against it.
    SDL_RendererInfo info;
    const bool vsync = SDL_GetRendererInfo(sdl.renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    SDL_DisplayMode mode;
    const int displayIndex = SDL_GetWindowDisplayIndex(sdl.window);
    const int refresh =
        (displayIndex >= 0 && SDL_GetCurrentDisplayMode(displayIndex, &mode) == 0) ? mode.refresh_rate : 0;
    if (refresh == 0 && vsync) {
        SDL_RenderSetVSync(sdl.renderer, 0);
    }
    sdl.pacer = FramePacer{};
    sdl.pacer.period = (!vsync || refresh == 0 || refresh > 61) ? showFramePeriod : 0;
    sdl.refreshPeriod = sdl.pacer.period > 0 ? sdl.pacer.period : nanosecondsPerSecond / refresh;
    sdl.lastPresent = 0;
    sdl.finishDrawing = nullptr;
    if (SDL_GetRendererInfo(sdl.renderer, &info) == 0 && std::strncmp(info.name, "opengl", 6) == 0) {
        sdl.finishDrawing = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
    }

    showCursorForMode();
    // Start on black rather than whatever the window held.
    SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl.renderer);
    SDL_RenderPresent(sdl.renderer);

    // Activation comes with the window's first events (see the pump).
    sdl.focusSeen = false;
    sdl.activationSent = false;
    return true;
}

void displayPlatformPumpMessages() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                handleShowEvent({ShowEventKind::closing});
                break;
            case SDL_KEYDOWN:
                // A key held down switches the screen once, not at the repeat rate.
                if (event.key.repeat != 0) {
                    break;
                }
                handleShowEvent({ShowEventKind::keyPressed, sdlShowKey(event.key.keysym)});
                break;
            case SDL_WINDOWEVENT:
                handleWindowEvent(event.window);
                break;
            default:
                break;
        }
    }
    // Another program destroyed the window (X tells it as failed requests).
    // Nothing is left to release on the screen, and SDL's own release would
    // fail on the window that is gone: the process ends at once.
    if (x11WindowDestroyed()) {
        tellUser("the show's window was destroyed by another program: the show ends");
        platformExitProcess(1);
    }
    // No event at all about the window's state yet: a window that is shown
    // and not minimised is taken as active.
    if (!sdl.activationSent && sdl.window != nullptr) {
        const Uint32 flags = SDL_GetWindowFlags(sdl.window);
        if ((flags & SDL_WINDOW_SHOWN) != 0 && (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0) {
            reportActivation(true);
        }
    }
}

void displayPlatformRestore() {
    // SDL keeps its textures across focus changes and mode switches itself.
}

bool displayPlatformLock(uint8_t** firstPixel, int32_t* pitch) {
    if (sdl.texture == nullptr || sdl.locked) {
        return false;
    }
    void* pixels = nullptr;
    int rowPitch = 0;
    if (SDL_LockTexture(sdl.texture, nullptr, &pixels, &rowPitch) != 0) {
        return false;
    }
    sdl.locked = true;
    *firstPixel = static_cast<uint8_t*>(pixels);
    *pitch = rowPitch;
    return true;
}

void displayPlatformUnlock(uint8_t* /*firstPixel*/) {
    if (sdl.locked) {
        SDL_UnlockTexture(sdl.texture);
        sdl.locked = false;
    }
}

void displayPlatformFlip() {
    if (sdl.renderer == nullptr || sdl.texture == nullptr) {
        return;
    }
    // Placed anew at every flip: the window may have been resized or switched.
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(sdl.renderer, &outputWidth, &outputHeight);
    const PicturePlacement placement = placePicture(outputWidth, outputHeight, sdl.pictureWidth, sdl.pictureHeight);
    const SDL_Rect target{placement.x, placement.y, placement.width, placement.height};
    SDL_SetTextureScaleMode(sdl.texture, placement.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_RenderClear(sdl.renderer);
    SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, &target);
    // An OpenGL renderer would scale the picture only when presenting, and a
    // software one (Mesa under Xvfb) takes a varying time to do it, which
    // then shows in the flips' intervals. Drawn before the wait, only the
    // swap follows the deadline.
    if (sdl.finishDrawing != nullptr) {
        SDL_RenderFlush(sdl.renderer);
        sdl.finishDrawing();
    }
    // Where the display does not hold the show's pace itself.
    framePacerWait(&sdl.pacer);
    SDL_RenderPresent(sdl.renderer);
    sdl.lastPresent = platformClockNanoseconds();
}

FrameShowing displayPlatformNextShowing(int64_t now) {
    if (sdl.pacer.period > 0 || sdl.lastPresent == 0) {
        return {framePacerFlipTime(&sdl.pacer, now), sdl.refreshPeriod};
    }
    // On vsync alone, the frame appears at the first refresh after now.
    int64_t refresh = sdl.lastPresent + sdl.refreshPeriod;
    if (refresh < now) refresh += (now - refresh + sdl.refreshPeriod - 1) / sdl.refreshPeriod * sdl.refreshPeriod;
    return {refresh, sdl.refreshPeriod};
}

void displayPlatformToggleFullScreen() {
    if (sdl.window == nullptr) {
        return;
    }
    if (sdl.fullScreen) {
        leaveFullScreen();
    } else {
        enterFullScreen();
    }
    showCursorForMode();
}

void displayPlatformClose() {
    if (sdl.texture != nullptr) {
        if (sdl.locked) {
            SDL_UnlockTexture(sdl.texture);
            sdl.locked = false;
        }
        SDL_DestroyTexture(sdl.texture);
        sdl.texture = nullptr;
    }
    if (sdl.renderer != nullptr) {
        SDL_DestroyRenderer(sdl.renderer);
        sdl.renderer = nullptr;
    }
    if (sdl.window != nullptr) {
        SDL_DestroyWindow(sdl.window);
        sdl.window = nullptr;
    }
    if (sdl.videoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        sdl.videoStarted = false;
    }
    sdl.focusSeen = false;
    sdl.activationSent = false;
}
