// Process services of the web page. The browser runs the loop: nothing here
// may block, there is no process to end, and a message goes onto the page.
#include <emscripten.h>

#include <cstdio>

#include "core/platform.h"

namespace {

// The page shows the text in place of the show and stops calling in.
EM_JS(void, webShowMessage, (const char* text, const char* caption), {
    Module.lumenShowMessage(UTF8ToString(caption), UTF8ToString(text));
});

// Unwinds out of the page's call into the program, as ending the process
// would end everything that was running.
EM_JS(void, webEndProgram, (int code), {
    Module.lumenProgramEnded(code);
    throw new Error("lumen ended with code " + code);
});

}  // namespace

void platformExitProcess(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    webEndProgram(code);
    __builtin_unreachable();
}

// The page stops its own sound when the show ends.
void platformSilenceSound() {}

void platformShowMessage(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    webShowMessage(text, caption);
}

// The page's main thread must not wait: the browser calls again when it is time.
void platformSleep(uint32_t /*milliseconds*/) {}

int64_t platformClockNanoseconds() {
    // performance.now(), in milliseconds.
    return static_cast<int64_t>(emscripten_get_now() * nanosecondsPerMillisecond);
}

void platformSleepUntil(int64_t /*deadline*/) {}

// The browser tells no processor time; the wall time stands in for it.
int64_t platformProcessCpuNanoseconds() {
    return platformClockNanoseconds();
}
