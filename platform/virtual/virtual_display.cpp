// An in-memory display: its layout, pitch, lock failures, show events and
// activation are set by tests, and its back buffer can be read.
#include "virtual_display.h"

#include <cstring>

#include "display/display.h"

// The one display, whose counters and buffers tests read directly.
VirtualDisplay virtualDisplay;

// Replaces everything, the queued events and buffers included.
void virtualDisplayReset() {
    virtualDisplay = VirtualDisplay{};
}

void virtualDisplayQueueEvent(const ShowEvent& event) {
    virtualDisplay.queuedEvents.push_back(event);
}

// The call and its arguments are recorded before openFails is checked, so a failed open still
// shows what was asked.
bool displayPlatformOpen(const char* windowName, int32_t width, int32_t height, ScreenMode mode,
                         PixelLayout* layout) {
    VirtualDisplay& d = virtualDisplay;
    ++d.opens;
    d.windowName = windowName != nullptr ? windowName : "";
    d.mode = mode;
    d.width = width;
    d.height = height;
    if (d.openFails) {
        return false;
    }
    // Rounds up: a bitCount of 15 gives 2 bytes, and 24 gives 3.
    const int32_t bytesPerPixel = static_cast<int32_t>(d.layout.bitCount + 7) / 8;
    // A pitch of 0 is derived, for example 640 wide at 4 bytes gives 2560. A pitch a test has set
    // is kept, and a negative one leaves both buffers empty.
    if (d.pitch == 0) {
        d.pitch = width * bytesPerPixel;
    }
    const size_t size = static_cast<size_t>(d.pitch > 0 ? d.pitch : 0) * static_cast<size_t>(height);
    d.backBuffer.assign(size, 0xCD);
    d.frontBuffer.assign(size, 0xCD);
    d.open = true;
    *layout = d.layout;
    // Queued, not handled: the activation reaches handleShowEvent at the next pump.
    if (d.activateOnOpen) {
        virtualDisplayQueueEvent({ShowEventKind::activated});
    }
    return true;
}

void displayPlatformPumpMessages() {
    VirtualDisplay& d = virtualDisplay;
    ++d.pumps;
    // An event may queue further ones or end the process; take them one by one.
    while (!d.queuedEvents.empty()) {
        const ShowEvent event = d.queuedEvents.front();
        d.queuedEvents.pop_front();
        handleShowEvent(event);
    }
}

void displayPlatformRestore() {
    ++virtualDisplay.restores;
}

// Each call counts, failed or not. A lock fails while closed or already locked, and each pending
// failingLocks entry fails exactly one call.
bool displayPlatformLock(uint8_t** firstPixel, int32_t* pitch) {
    VirtualDisplay& d = virtualDisplay;
    ++d.locks;
    if (!d.open || d.locked) {
        return false;
    }
    if (d.failingLocks > 0) {
        --d.failingLocks;
        return false;
    }
    d.locked = true;
    *firstPixel = d.backBuffer.data();
    *pitch = d.pitch;
    return true;
}

// Clears the lock whatever pointer is passed.
void displayPlatformUnlock(uint8_t* /*firstPixel*/) {
    ++virtualDisplay.unlocks;
    virtualDisplay.locked = false;
}

void displayPlatformFlip() {
    VirtualDisplay& d = virtualDisplay;
    ++d.flips;
    // The time recorded is the virtual clock's after the pacer has waited.
    framePacerWait(&d.pacer);
    d.flipTimes.push_back(virtualProcess.clockNanoseconds);
    // A page flip: the two surfaces change places, nothing is copied.
    d.frontBuffer.swap(d.backBuffer);
}

FrameShowing displayPlatformNextShowing(int64_t now) {
    const VirtualDisplay& d = virtualDisplay;
    return {framePacerFlipTime(&d.pacer, now), d.pacer.period};
}

void displayPlatformToggleFullScreen() {
    ++virtualDisplay.fullScreenToggles;
}

// The lock is cleared so a later open can lock again; the buffers are kept for reading.
void displayPlatformClose() {
    VirtualDisplay& d = virtualDisplay;
    ++d.closes;
    d.open = false;
    d.locked = false;
}
