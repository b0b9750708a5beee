#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/display_platform.h"
#include "display/frame_pacing.h"


// Controls and records of the in-memory display, for tests and offline tools.
// Everything here is touched by the main thread only.

struct VirtualDisplay {
    // Set by the test before openDisplay / presentFrame.
    bool openFails = false;                            // displayPlatformOpen reports false
    PixelLayout layout = {32, 0xFF0000, 0xFF00, 0xFF};  // what the display reports
    int32_t pitch = 0;                                 // row pitch in bytes; 0 = width x bytes per pixel
    int32_t failingLocks = 0;                          // this many next locks fail
    bool activateOnOpen = true;                        // queue activation as a real window would
    std::deque<ShowEvent> queuedEvents;                // handed to handleShowEvent by the next pump
    // Flips held to a pace as on a display without vsync: a flip waits by
    // moving the virtual clock (virtualProcess.clockNanoseconds) to its time.
    FramePacer pacer;                                  // period 0: every flip at once

    // What the display holds and what was done to it.
    bool open = false;
    std::string windowName;
    ScreenMode mode = ScreenMode::fullScreen;  // as asked at opening
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> backBuffer;   // pitch x height bytes, filled with 0xCD at opening
    std::vector<uint8_t> frontBuffer;  // what the last flip showed; a flip swaps the two
    bool locked = false;
    int32_t opens = 0;
    int32_t pumps = 0;
    int32_t restores = 0;
    int32_t locks = 0;
    int32_t unlocks = 0;
    int32_t flips = 0;
    std::vector<int64_t> flipTimes;  // virtual clock at each flip
    int32_t fullScreenToggles = 0;
    int32_t closes = 0;
};

extern VirtualDisplay virtualDisplay;

// Puts the virtual display back to a fresh state (layout 32-bit red high).
void virtualDisplayReset();

// Queues a show event for the next displayPlatformPumpMessages.
void virtualDisplayQueueEvent(const ShowEvent& event);

// Records of the process services.
struct VirtualProcess {
    std::atomic<uint32_t> sleeps{0};              // platformSleep calls
    std::atomic<uint32_t> lastSleepMilliseconds{0};
    std::atomic<bool> realSleep{true};            // false: platformSleep returns at once
    std::vector<std::string> messages;            // "caption: text" of each platformShowMessage
    void (*exitHook)(int code) = nullptr;         // called by platformExitProcess before it ends the process
    int silences = 0;                              // platformSilenceSound calls
    int closesAtSilence = -1;                      // display closes counted at the last of them
    // The clocks, moved only by the tests (and by a paced flip's wait); main
    // thread only.
    int64_t clockNanoseconds = 0;
    int64_t cpuNanoseconds = 0;
};

extern VirtualProcess virtualProcess;
