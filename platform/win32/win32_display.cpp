// The display on Windows: a borderless window over the whole monitor in the
// desktop's own mode, or a window that can be resized, showing the 640x480
// picture placed by the core's rule (a whole factor kept sharp, or the
// largest 4:3 area smoothly, black around it). Asked for, the screen is
// switched to 640x480 while the show has it ("exclusive"); where that mode
// cannot be had, the show says so and stays on the desktop's mode.
//
// The picture goes to the window through GDI, which every Windows from 7 to
// 11 has and which needs no graphics driver, runtime or DLL beyond the
// system's: the core converts the frame into a 32-bit back buffer, the edge
// enlarges it itself (display/picture_scaler.h), so that every build shows
// the same pixels, and one StretchDIBits at the picture's own size copies it
// to the window. The desktop's compositor (from Vista on) keeps the copy from
// tearing; the frames are paced at the show's 60 a second.
#include "display/display.h"
#include "display/display_platform.h"
#include "display/frame_pacing.h"
#include "display/picture_placement.h"
#include "display/picture_scaler.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <new>

namespace {

enum class Screen { window, fullScreen, exclusive };

// The styles of the two shapes of the window, visible.
constexpr DWORD windowedStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
constexpr DWORD fullScreenStyle = WS_POPUP | WS_VISIBLE;
// A key message's previous-state bit: set on the repeats of a key held down.
constexpr LPARAM keyRepeatBit = LPARAM{1} << 30;
constexpr WPARAM systemCommandMask = 0xFFF0;
// The largest window side the system's coordinates take.
constexpr LONG largestWindowSide = 32767;

struct Win32Display {
    HWND window = nullptr;
    const char* className = nullptr;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    Screen screen = Screen::window;
    // The 640x480 mode was asked for: going back to the whole screen from a
    // window asks for it again.
    bool exclusiveAsked = false;
    WINDOWPLACEMENT windowPlace{};  // where the window was before it covered the screen
    bool windowPlaceKnown = false;
    // The show's picture as the core converts it (0x00RRGGBB rows), and
    // enlarged to where it goes in the window.
    std::unique_ptr<uint32_t[]> back;
    std::unique_ptr<uint32_t[]> scaled;
    size_t scaledCapacity = 0;
    SmoothScale smooth;
    // The client area the placement was made for; width -1: none yet.
    int32_t clientWidth = -1;
    int32_t clientHeight = -1;
    PicturePlacement placement{};
    bool pictureReady = false;  // `scaled` (or `back` at 1x) holds a frame to show
    bool bordersDirty = true;   // the black around the picture is to be painted
    bool activationSent = false;
    FramePacer pacer;
    bool timerResolutionRaised = false;
};

Win32Display win32;

// Whether the desktop's mode is switched away; read by the crash handlers.
std::atomic<bool> modeSwitched{false};
LPTOP_LEVEL_EXCEPTION_FILTER previousCrashFilter = nullptr;

void restoreDesktopMode() {
    if (modeSwitched.exchange(false)) ChangeDisplaySettingsExA(nullptr, nullptr, nullptr, 0, nullptr);
}

// A crash or an abort while the screen is at 640x480 gives the desktop's mode
// back before the process goes.
LONG WINAPI restoreModeOnCrash(EXCEPTION_POINTERS* exception) {
    restoreDesktopMode();
    return previousCrashFilter != nullptr ? previousCrashFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void restoreModeOnAbort(int) {
    restoreDesktopMode();
}

bool switchToExclusiveMode() {
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    mode.dmPelsWidth = static_cast<DWORD>(win32.pictureWidth);
    mode.dmPelsHeight = static_cast<DWORD>(win32.pictureHeight);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    // Temporary: the desktop's windows and icons stay where they are.
    const LONG result = ChangeDisplaySettingsExA(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr);
    if (result != DISP_CHANGE_SUCCESSFUL) {
        std::fprintf(stderr,
                     "lumen: the screen cannot be switched to %dx%d (error %ld); "
                     "the show stays full screen on the desktop's mode\n",
                     static_cast<int>(win32.pictureWidth), static_cast<int>(win32.pictureHeight), result);
        std::fflush(stderr);
        return false;
    }
    if (!modeSwitched.exchange(true)) {
        previousCrashFilter = SetUnhandledExceptionFilter(restoreModeOnCrash);
        std::signal(SIGABRT, restoreModeOnAbort);
    }
    return true;
}

RECT monitorArea(bool workArea) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    const HMONITOR monitor = win32.window != nullptr ? MonitorFromWindow(win32.window, MONITOR_DEFAULTTONEAREST)
                                                     : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (!GetMonitorInfoA(monitor, &info)) {
        return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return workArea ? info.rcWork : info.rcMonitor;
}

// Where a window of the picture opens: its drawing area at twice the
// picture's size, or the largest whole factor the usable desktop has room
// for, centred there; the frame comes around it.
RECT defaultWindowRect() {
    const RECT desktop = monitorArea(true);
    const int32_t desktopWidth = desktop.right - desktop.left;
    const int32_t desktopHeight = desktop.bottom - desktop.top;
    const int32_t factor = windowFactor(desktopWidth, desktopHeight, win32.pictureWidth, win32.pictureHeight);
    const int32_t width = factor * win32.pictureWidth;
    const int32_t height = factor * win32.pictureHeight;
    RECT rect{desktop.left + (desktopWidth - width) / 2, desktop.top + (desktopHeight - height) / 2, 0, 0};
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    AdjustWindowRectEx(&rect, windowedStyle, FALSE, 0);
    return rect;
}

// The window's old picture is not copied to its new place: the next flip
// and the borders painted with it make the whole drawing area afresh.
constexpr UINT newShape = SWP_FRAMECHANGED | SWP_NOCOPYBITS | SWP_NOOWNERZORDER;

void placeWindow(DWORD style, const RECT& rect) {
    SetWindowLongPtrA(win32.window, GWL_STYLE, static_cast<LONG_PTR>(style));
    SetWindowPos(win32.window, HWND_TOP, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 newShape | SWP_SHOWWINDOW);
}

// Covers the whole monitor, in the 640x480 mode when it is asked for and can
// be had; the window's place is kept for the way back.
void enterFullScreen(bool exclusive) {
    if (win32.screen == Screen::window && win32.window != nullptr) {
        win32.windowPlace.length = sizeof(win32.windowPlace);
        win32.windowPlaceKnown = GetWindowPlacement(win32.window, &win32.windowPlace) != 0;
    }
    win32.screen = exclusive && switchToExclusiveMode() ? Screen::exclusive : Screen::fullScreen;
    placeWindow(fullScreenStyle, monitorArea(false));
}

// Back to the window's last place, or a new window's where the show began
// on the whole screen; the desktop's mode comes back first.
void leaveFullScreen() {
    restoreDesktopMode();
    win32.screen = Screen::window;
    if (win32.windowPlaceKnown) {
        SetWindowLongPtrA(win32.window, GWL_STYLE, static_cast<LONG_PTR>(windowedStyle));
        SetWindowPlacement(win32.window, &win32.windowPlace);
        SetWindowPos(win32.window, nullptr, 0, 0, 0, 0, newShape | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    } else {
        placeWindow(windowedStyle, defaultWindowRect());
    }
}

void reportActivation(bool active) {
    win32.activationSent = true;
    handleShowEvent({active ? ShowEventKind::activated : ShowEventKind::deactivated});
}

// Whether a key message is a repeat of a key held down.
bool keyRepeats(LPARAM lParam) {
    return (lParam & keyRepeatBit) != 0;
}

// The show's key for a key pressed without Alt.
ShowKey showKey(WPARAM virtualKey) {
    if (virtualKey == VK_ESCAPE) return ShowKey::escape;
    if (virtualKey == VK_F11) return ShowKey::f11;
    return ShowKey::other;
}

// Another program takes the screen: a window plays on beside it (unless it
// is minimised), the whole screen pauses, and the 640x480 mode gives the
// desktop back until the show is brought back.
void activationChanged(bool active) {
    if (win32.window == nullptr) return;
    if (win32.screen == Screen::exclusive) {
        if (active && !modeSwitched.load()) {
            ShowWindow(win32.window, SW_RESTORE);
            if (!switchToExclusiveMode()) win32.screen = Screen::fullScreen;
            placeWindow(fullScreenStyle, monitorArea(false));
        } else if (!active) {
            restoreDesktopMode();
            ShowWindow(win32.window, SW_MINIMIZE);
        }
    }
    reportActivation((active || win32.screen == Screen::window) && !IsIconic(win32.window));
}

// The placement for the window's drawing area as it is now, and the room
// for the enlarged picture; false when there is nothing to draw into.
bool placePictureInWindow() {
    RECT client{};
    GetClientRect(win32.window, &client);
    const int32_t width = client.right - client.left;
    const int32_t height = client.bottom - client.top;
    if (width == win32.clientWidth && height == win32.clientHeight) return win32.placement.width > 0;
    win32.clientWidth = width;
    win32.clientHeight = height;
    win32.bordersDirty = true;
    win32.pictureReady = false;
    win32.placement = placePicture(width, height, win32.pictureWidth, win32.pictureHeight);
    const PicturePlacement& placement = win32.placement;
    const size_t pixels = static_cast<size_t>(placement.width) * static_cast<size_t>(placement.height);
    if (pixels > win32.scaledCapacity) {
        win32.scaled.reset(new (std::nothrow) uint32_t[pixels]);
        win32.scaledCapacity = win32.scaled ? pixels : 0;
    }
    const bool scaleReady = win32.scaled != nullptr &&
                            (!placement.smooth || smoothScalePrepare(win32.smooth, win32.pictureWidth,
                                                                     win32.pictureHeight, placement.width,
                                                                     placement.height));
    if (!scaleReady) win32.placement = PicturePlacement{};
    return win32.placement.width > 0;
}

// The picture as it goes on screen: the back buffer itself at 1x.
const uint32_t* shownPicture() {
    const PicturePlacement& placement = win32.placement;
    return placement.smooth || placement.width != win32.pictureWidth ? win32.scaled.get() : win32.back.get();
}

void enlargePicture() {
    const PicturePlacement& placement = win32.placement;
    if (placement.smooth) {
        scalePictureSmooth(win32.smooth, win32.back.get(), win32.scaled.get(), placement.width);
    } else if (placement.width != win32.pictureWidth) {
        scalePictureWhole(win32.back.get(), win32.pictureWidth, win32.pictureHeight,
                          placement.width / win32.pictureWidth, win32.scaled.get(), placement.width);
    }
    win32.pictureReady = true;
}

void paintBorders(HDC dc) {
    const PicturePlacement& p = win32.placement;
    const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT sides[4] = {{0, 0, win32.clientWidth, p.y},
                           {0, p.y + p.height, win32.clientWidth, win32.clientHeight},
                           {0, p.y, p.x, p.y + p.height},
                           {p.x + p.width, p.y, win32.clientWidth, p.y + p.height}};
    for (const RECT& side : sides) {
        if (side.right > side.left && side.bottom > side.top) FillRect(dc, &side, black);
    }
}

void paintPicture(HDC dc) {
    if (win32.bordersDirty || win32.placement.width == 0) {
        if (win32.placement.width == 0) {
            RECT client{0, 0, win32.clientWidth, win32.clientHeight};
            FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        } else {
            paintBorders(dc);
        }
        win32.bordersDirty = false;
    }
    if (!win32.pictureReady || win32.placement.width == 0) return;
    const PicturePlacement& p = win32.placement;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = p.width;
    info.bmiHeader.biHeight = -p.height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(dc, p.x, p.y, p.width, p.height, 0, 0, p.width, p.height, shownPicture(), &info, DIB_RGB_COLORS,
                  SRCCOPY);
}

// What the window does with its messages, handing the show's events to the
// core's window logic. Returns true with `result` set when the message is
// dealt with; the others get the system's default handling.
bool handleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    switch (message) {
        case WM_ACTIVATEAPP:
            activationChanged(wParam != 0);
            return true;
        case WM_SIZE:
            // Minimised, nothing is seen; shown again, a window plays.
            if (wParam == SIZE_MINIMIZED) reportActivation(false);
            if ((wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) && win32.screen == Screen::window) {
                reportActivation(true);
            }
            return true;
        case WM_SETCURSOR:
            // Hidden over the show when it fills the screen; a window's is the
            // system's arrow.
            if (win32.screen == Screen::window || LOWORD(lParam) != HTCLIENT) return false;
            SetCursor(nullptr);
            *result = TRUE;
            return true;
        case WM_GETMINMAXINFO: {
            // A window's drawing area may be as large as the desktop, with its
            // frame beyond the screen's edges (640x480 on a 640x480 desktop),
            // as the system would otherwise not allow.
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMaxTrackSize = POINT{largestWindowSide, largestWindowSide};
            return true;
        }
        case WM_ERASEBKGND:
            // Everything in the drawing area is painted by WM_PAINT and the flips.
            *result = 1;
            return true;
        case WM_KEYDOWN:
            // A key held down switches the screen once, not at the repeat rate.
            if (!keyRepeats(lParam)) handleShowEvent({ShowEventKind::keyPressed, showKey(wParam)});
            return true;
        case WM_SYSKEYDOWN:
            // Other Alt keys keep their meaning to the system (Alt+F4 closes).
            if (wParam != VK_RETURN) return false;
            if (!keyRepeats(lParam)) handleShowEvent({ShowEventKind::keyPressed, ShowKey::altEnter});
            return true;
        case WM_CLOSE:
            handleShowEvent({ShowEventKind::closing});
            return true;
        case WM_SYSCHAR:
            // Alt+Enter is handled at its key: no beep for the character.
            return wParam == '\r';
        case WM_SYSCOMMAND:
            // Alt alone would enter the window menu and F10 the menu bar, which
            // hold the keys; no screen saver while the show fills the screen.
            switch (wParam & systemCommandMask) {
                case SC_KEYMENU: return true;
                case SC_SCREENSAVE:
                case SC_MONITORPOWER: return win32.screen != Screen::window;
                default: return false;
            }
        case WM_ENDSESSION:
            if (wParam != 0) restoreDesktopMode();
            return false;
        default:
            return false;
    }
}

LRESULT CALLBACK lumenWindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(handle, &paint);
        win32.bordersDirty = true;
        placePictureInWindow();
        paintPicture(dc);
        EndPaint(handle, &paint);
        return 0;
    }
    if (handleWindowMessage(message, wParam, lParam, &result)) return result;
    return DefWindowProcA(handle, message, wParam, lParam);
}

// Coordinates in real pixels, whatever the desktop's scaling: otherwise
// Windows would enlarge the picture once more, blurring it. Looked up by
// name, as it came with Vista.
void becomeDpiAware() {
    const HMODULE user = GetModuleHandleA("user32.dll");
    const FARPROC entry = user != nullptr ? GetProcAddress(user, "SetProcessDPIAware") : nullptr;
    if (entry == nullptr) return;
    // Through void(*)(), the one function pointer type every other converts
    // to and from without a mismatch warning.
    using SetAwareFunction = BOOL(WINAPI*)();
    reinterpret_cast<SetAwareFunction>(reinterpret_cast<void (*)()>(entry))();
}

bool createWindow(const char* windowName, bool fullScreen) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = lumenWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = windowName;
    RegisterClassA(&windowClass);
    win32.className = windowName;
    const RECT rect = fullScreen ? monitorArea(false) : defaultWindowRect();
    const DWORD style = (fullScreen ? fullScreenStyle : windowedStyle) & ~static_cast<DWORD>(WS_VISIBLE);
    win32.window = CreateWindowExA(0, windowName, windowName, style, rect.left, rect.top, rect.right - rect.left,
                                   rect.bottom - rect.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    return win32.window != nullptr;
}

}  // namespace

bool displayPlatformOpen(const char* windowName, int32_t width, int32_t height, ScreenMode mode,
                         PixelLayout* layout) {
    becomeDpiAware();
    win32.pictureWidth = width;
    win32.pictureHeight = height;
    win32.back.reset(new (std::nothrow) uint32_t[static_cast<size_t>(width) * static_cast<size_t>(height)]());
    if (!win32.back) return false;
    win32.exclusiveAsked = mode == ScreenMode::exclusive;
    win32.screen = mode == ScreenMode::window ? Screen::window : Screen::fullScreen;
    win32.windowPlaceKnown = false;
    if (win32.exclusiveAsked && switchToExclusiveMode()) win32.screen = Screen::exclusive;
    if (!createWindow(windowName, win32.screen != Screen::window)) return false;

    layout->bitCount = 32;
    layout->redMask = 0xFF0000;
    layout->greenMask = 0xFF00;
    layout->blueMask = 0xFF;

    win32.clientWidth = -1;
    win32.clientHeight = -1;
    win32.activationSent = false;
    // Shown and brought to the front: a hidden window gets no keyboard input
    // (no Escape).
    ShowWindow(win32.window, SW_SHOW);
    SetForegroundWindow(win32.window);
    if (win32.screen != Screen::window) SetCursor(nullptr);
    // Neither the screen saver nor the display's power saving while the show runs.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);

    win32.pacer = FramePacer{};
    win32.pacer.period = showFramePeriod;
    // Millisecond timers for the pacing instead of the default scheduler tick.
    win32.timerResolutionRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
    return true;
}

void displayPlatformPumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // No word about activation yet: a window that is shown and not
    // minimised is taken as active.
    if (!win32.activationSent && win32.window != nullptr && IsWindowVisible(win32.window) &&
        !IsIconic(win32.window)) {
        reportActivation(true);
    }
}

void displayPlatformRestore() {
    // GDI keeps nothing that another program could take away.
}

bool displayPlatformLock(uint8_t** firstPixel, int32_t* pitch) {
    if (!win32.back) return false;
    *firstPixel = reinterpret_cast<uint8_t*>(win32.back.get());
    *pitch = win32.pictureWidth * static_cast<int32_t>(sizeof(uint32_t));
    return true;
}

void displayPlatformUnlock(uint8_t* /*firstPixel*/) {}

FrameShowing displayPlatformNextShowing(int64_t now) {
    return {framePacerFlipTime(&win32.pacer, now), win32.pacer.period};
}

void displayPlatformFlip() {
    if (win32.window == nullptr) return;
    // Enlarged before the wait, so that only the copy follows the deadline.
    const bool placed = placePictureInWindow();
    if (placed) enlargePicture();
    framePacerWait(&win32.pacer);
    const HDC dc = GetDC(win32.window);
    if (dc == nullptr) return;
    paintPicture(dc);
    ReleaseDC(win32.window, dc);
    // On screen now, not with the next frame: GDI may hold a call back in its
    // batch, and some systems (Wine) copy a window's drawing to the screen
    // only when the program next finds no message waiting.
    GdiFlush();
    MSG pending;
    PeekMessageA(&pending, nullptr, 0, 0, PM_NOREMOVE);
}

void displayPlatformToggleFullScreen() {
    if (win32.window == nullptr) return;
    if (win32.screen == Screen::window) {
        enterFullScreen(win32.exclusiveAsked);
    } else {
        leaveFullScreen();
    }
}

void displayPlatformClose() {
    if (win32.timerResolutionRaised) {
        timeEndPeriod(1);
        win32.timerResolutionRaised = false;
    }
    restoreDesktopMode();
    if (win32.window != nullptr) {
        HWND closing = win32.window;
        win32.window = nullptr;
        DestroyWindow(closing);
    }
    if (win32.className != nullptr) {
        UnregisterClassA(win32.className, GetModuleHandleA(nullptr));
        win32.className = nullptr;
    }
    SetThreadExecutionState(ES_CONTINUOUS);
    win32.back.reset();
    win32.scaled.reset();
    win32.scaledCapacity = 0;
    win32.smooth = SmoothScale{};
    win32.placement = PicturePlacement{};
    win32.pictureReady = false;
    win32.activationSent = false;
}
