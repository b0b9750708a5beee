// The wave output on Windows, with three outputs behind it, tried in order:
// - WASAPI in shared mode (wasapi_output.cpp), from Windows Vista on: the
//   position heard comes from the device's own clock;
// - the wave mapper (waveout_output.cpp), where WASAPI cannot open;
// - where neither opens (no sound device), a silent output that takes the
//   ring at the wall clock's pace, so that the show runs to its end.
// LUMEN_AUDIO_DRIVER set to "wasapi", "waveout" or "silent" asks for that
// output alone (the silent one where it cannot open).
// The mixing thread runs at time-critical priority. With LUMEN_AUDIO_STATS
// set, the output's report is written once: when it closes, or when the
// process ends with it still open.
#include "audio/wave_output.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "audio/output_report.h"
#include "audio/ring_reader.h"
#include "audio/silent_clock.h"
#include "core/platform.h"
#include "wasapi_output.h"
#include "waveout_output.h"

namespace {

enum class Output { none, wasapi, waveMapper, silent };
std::atomic<Output> output{Output::none};
std::atomic<bool> reportWritten{false};
SilentClock silentClock;
RingPosition silentPlayed;

HANDLE mixThread = nullptr;
void (*mixThreadEntry)(void* context) = nullptr;

DWORD WINAPI runMixThread(LPVOID context) {
    mixThreadEntry(context);
    return 0;
}

bool asked(const char* wanted, const char* driver) {
    return wanted == nullptr || wanted[0] == '\0' || std::strcmp(wanted, driver) == 0;
}

}  // namespace

OutputReport waveOutputReport() {
    switch (output.load()) {
        case Output::wasapi: return wasapiOutputReport();
        case Output::waveMapper: return waveMapperReport();
        case Output::silent: {
            OutputReport report;
            report.driver = "silent";
            report.underruns = silentPlayed.underruns.load(std::memory_order_relaxed);
            return report;
        }
        case Output::none: break;
    }
    return OutputReport{};
}

namespace {

void writeReport() {
    if (output.load() != Output::none) outputReportWriteOnce(reportWritten, waveOutputReport());
}

}  // namespace

bool waveOutputOpen(int32_t rate) {
    waveOutputClose();
    if (rate < 1) return false;
    reportWritten = false;
    const char* wanted = std::getenv("LUMEN_AUDIO_DRIVER");
    if (asked(wanted, "wasapi") && wasapiOutputOpen(rate)) {
        output = Output::wasapi;
    } else if (asked(wanted, "waveout") && waveMapperOpen(rate)) {
        output = Output::waveMapper;
    } else {
        silentClock = SilentClock{rate, platformClockNanoseconds(), 0};
        ringPositionReset(silentPlayed);
        output = Output::silent;
    }
    return true;
}

void waveOutputPlayLoop(const void* ring, uint32_t bytes) {
    switch (output.load()) {
        case Output::wasapi: wasapiOutputPlayLoop(ring, bytes); break;
        case Output::waveMapper: waveMapperPlayLoop(ring, bytes); break;
        case Output::silent:
            // Counted from the start of playback, as a device starts playing.
            silentClock.since = platformClockNanoseconds();
            break;
        case Output::none: break;
    }
}

uint32_t waveOutputBytesPlayed() {
    switch (output.load(std::memory_order_relaxed)) {
        case Output::wasapi: return wasapiOutputBytesPlayed();
        case Output::waveMapper: return waveMapperBytesPlayed();
        case Output::silent: {
            const auto position = static_cast<uint32_t>(silentClockBytes(silentClock, platformClockNanoseconds()));
            return ringPositionMove(silentPlayed, position);
        }
        case Output::none: break;
    }
    return 0;
}

uint32_t waveOutputBytesHeard() {
    switch (output.load(std::memory_order_relaxed)) {
        case Output::wasapi: return wasapiOutputBytesHeard();
        case Output::waveMapper: return waveMapperBytesHeard();
        // Nothing is held: what the silent output takes is "heard" at once.
        case Output::silent: return static_cast<uint32_t>(silentClockBytes(silentClock, platformClockNanoseconds()));
        case Output::none: break;
    }
    return 0;
}

void waveOutputClose() {
    // The report before the close, which forgets the counts.
    writeReport();
    switch (output.load()) {
        case Output::wasapi: wasapiOutputClose(); break;
        case Output::waveMapper: waveMapperClose(); break;
        case Output::silent:
        case Output::none: break;
    }
    output = Output::none;
}

bool mixThreadStart(void (*entry)(void* context), void* context) {
    mixThreadEntry = entry;
    mixThread = CreateThread(nullptr, 0, runMixThread, context, 0, nullptr);
    if (mixThread == nullptr) {
        return false;
    }
    SetThreadPriority(mixThread, THREAD_PRIORITY_TIME_CRITICAL);
    return true;
}

void mixThreadJoin() {
    if (mixThread != nullptr) {
        WaitForSingleObject(mixThread, INFINITE);
        CloseHandle(mixThread);
        mixThread = nullptr;
    }
}
