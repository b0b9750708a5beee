// The web page's sound device: a ring that its caller plays (audio/driven_output.h).
// Two copies of the program use it. In the audio worklet, the processor plays
// the ring as the browser asks for sound and the song is mixed there, away
// from the page's main thread. On the main thread a silent copy of the same
// song follows the audio clock: the page moves its counter to the frames
// heard at the moment a picture is seen, so the played count is the heard
// count, and its ring's records give the show the position heard.
#include "audio/driven_output.h"
#include "audio/wave_output.h"

namespace {

uint32_t bytesPlayed = 0;

}  // namespace

// Whether the browser has Web Audio is the page's to find out before it starts.
bool waveOutputOpen(int32_t rate) {
    bytesPlayed = 0;
    return rate >= 1;
}

void waveOutputPlayLoop(const void* /*ring*/, uint32_t /*bytes*/) {}

uint32_t waveOutputBytesPlayed() { return bytesPlayed; }

uint32_t waveOutputBytesHeard() { return bytesPlayed; }

void waveOutputClose() {}

// No threads on the page: the callers run the passes.
bool mixThreadStart(void (*/*entry*/)(void* context), void* /*context*/) { return false; }

void mixThreadJoin() {}

// The page's devices are driven by the page; they count nothing here.
OutputReport waveOutputReport() {
    OutputReport report;
    report.driver = "web";
    return report;
}

void drivenOutputTakeOver() {}

void drivenOutputSetBytesPlayed(uint32_t bytes) { bytesPlayed = bytes; }
