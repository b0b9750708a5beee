// The wave output on SDL2's platform, with two outputs behind it:
// - the sound server's own client library (pulse_output.cpp), where a server
//   runs: the position heard comes from the server's timing of the stream;
// - SDL's audio: its callback copies from the ring at its own cursor and
//   keeps a delivery clock, from which come the position heard and the gaps
//   in which the device had nothing to play. Where SDL can open no device
//   (servers, CI machines) it falls back to its silent "dummy" driver, which
//   still consumes the ring in real time, so the show runs to its end.
// SDL_AUDIODRIVER set in the environment asks for SDL's audio with that
// driver ("dummy" for a silent run); without it the sound server comes first,
// then SDL's own choice of device, then its dummy driver.
// With LUMEN_AUDIO_STATS set, the output's report is written once: when it
// closes, or when the process ends with it still open.
#include "sdl_audio.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "alsa_quiet.h"
#include "audio/delivery_clock.h"
#include "audio/ring_reader.h"
#include "audio/wave_output.h"
#include "core/platform.h"
#include "core/tell_user.h"
#include "pulse_output.h"
#include "thread_priority.h"

namespace {

// SDL's own buffer. A sound server asks for the next piece only when the last
// one has almost been played: the buffer must outlast the longest wait for
// the callback on a busy machine, or the server plays silence in between.
// 512 frames (12 ms) left gaps with both cores busy. Through a sound server
// it is also the device's latency: SDL keeps the server fed with silence until
// the first callback, which is then heard a buffer later, and each callback
// comes while the server still holds about a buffer.
constexpr Uint16 deviceBufferFrames = 2048;

enum class Output { none, server, sdl };
std::atomic<Output> output{Output::none};
std::atomic<bool> reportWritten{false};

SDL_AudioDeviceID device = 0;
bool subsystemStarted = false;
char driverName[32] = "";
int64_t openedAt = 0;
// Owned by the callback while the device runs; the ring is set before the
// device is unpaused.
RingReader reader;
DeliveryClock deliveryClock;
// When SDL found the device gone (a sound server that ended); 0 while it is
// there. SDL then goes on calling back at the device's pace, silently.
std::atomic<int64_t> lostAt{0};

SDL_Thread* mixer = nullptr;

void SDLCALL copyFromRing(void*, Uint8* stream, int length) {
    if (length <= 0) return;
    const uint32_t wanted = static_cast<uint32_t>(length);
    const bool started = reader.ring != nullptr;
    ringReaderTake(reader, stream, wanted);
    if (!started) return;
    const int64_t now = platformClockNanoseconds();
    deliveryClockDeliver(deliveryClock, now, wanted / 4);
    if (lostAt.load(std::memory_order_relaxed) == 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) {
        lostAt.store(now, std::memory_order_relaxed);
    }
}

bool openSdlDevice(int32_t rate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    subsystemStarted = true;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = deviceBufferFrames;
    want.callback = copyFromRing;
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystemStarted = false;
        return false;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    std::snprintf(driverName, sizeof driverName, "%s", driver ? driver : "");
    return true;
}

bool openSdl(int32_t rate, bool driverAsked) {
    ringReaderReset(reader);
    lostAt = 0;
    openedAt = platformClockNanoseconds();
    // The device's buffer ahead of what it is given; at most its buffer, the
    // sound server's as large, and one more.
    deliveryClockReset(deliveryClock, rate, deviceBufferFrames, 3 * deviceBufferFrames);
    // Where lumen looks for a device by itself, a missing one is its own
    // line below, not ALSA's; a driver asked for keeps ALSA's own words.
    if (!driverAsked) quietAlsaLibrary();
    if (openSdlDevice(rate)) return true;
    // No usable device: play silently, in real time.
    if (driverAsked) {
        tellUser("playing silently: SDL's audio driver \"%s\" (SDL_AUDIODRIVER) has no device (%s)",
                 std::getenv("SDL_AUDIODRIVER"), SDL_GetError());
    } else {
        tellUser("playing silently: no sound server answered and no sound device was found (%s)", SDL_GetError());
    }
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    return openSdlDevice(rate);
}

OutputReport sdlDeviceReport() {
    OutputReport report;
    report.driver = driverName;
    report.underruns = reader.underruns.load();
    report.deviceGaps = deliveryClock.gaps.load();
    report.gapMilliseconds = deliveryClockGapMilliseconds(deliveryClock);
    const int64_t lost = lostAt.load();
    if (lost != 0) outputReportAddOutage(report, openedAt, lost, 0);
    return report;
}

void stopSdlDevice() {
    if (device != 0) {
        // Waits for a running callback; afterwards the ring is free.
        SDL_CloseAudioDevice(device);
        device = 0;
    }
}

void releaseSdl() {
    if (subsystemStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystemStarted = false;
    }
    ringReaderReset(reader);
    driverName[0] = '\0';
}

}  // namespace

OutputReport waveOutputReport() {
    switch (output.load()) {
        case Output::server: return pulseOutputReport();
        case Output::sdl: return sdlDeviceReport();
        case Output::none: break;
    }
    return OutputReport{};
}

void sdlAudioWriteReport() {
    if (output.load() != Output::none) outputReportWriteOnce(reportWritten, waveOutputReport());
}

void sdlAudioSilence() {
    switch (output.load()) {
        case Output::server: pulseOutputSilence(); break;
        case Output::sdl:
            if (device != 0) SDL_PauseAudioDevice(device, 1);
            break;
        case Output::none: break;
    }
}

bool waveOutputOpen(int32_t rate) {
    waveOutputClose();
    if (rate < 1) return false;
    reportWritten = false;
    const char* sdlDriver = std::getenv("SDL_AUDIODRIVER");
    const bool driverAsked = sdlDriver != nullptr && sdlDriver[0] != '\0';
    if (!driverAsked && pulseOutputOpen(rate)) {
        output = Output::server;
        return true;
    }
    if (!openSdl(rate, driverAsked)) return false;
    output = Output::sdl;
    return true;
}

void waveOutputPlayLoop(const void* buffer, uint32_t bytes) {
    if (output.load() == Output::server) {
        pulseOutputPlayLoop(buffer, bytes);
        return;
    }
    if (device == 0) return;
    SDL_LockAudioDevice(device);
    ringReaderStart(reader, buffer, bytes);
    SDL_UnlockAudioDevice(device);
    SDL_PauseAudioDevice(device, 0);
}

uint32_t waveOutputBytesPlayed() {
    if (output.load(std::memory_order_relaxed) == Output::server) return pulseOutputBytesPlayed();
    return static_cast<uint32_t>(reader.taken.load(std::memory_order_acquire));
}

uint32_t waveOutputBytesHeard() {
    if (output.load(std::memory_order_relaxed) == Output::server) return pulseOutputBytesHeard();
    // Frames are 4 bytes; the product wraps with the played count.
    return static_cast<uint32_t>(deliveryClockFramesHeard(deliveryClock, platformClockNanoseconds()) * 4);
}

void waveOutputClose() {
    switch (output.load()) {
        case Output::server:
            // The report before the close, which forgets the counts.
            sdlAudioWriteReport();
            pulseOutputClose();
            break;
        case Output::sdl:
            // The report once the callback has counted its last delivery.
            stopSdlDevice();
            sdlAudioWriteReport();
            releaseSdl();
            break;
        case Output::none: break;
    }
    output = Output::none;
}

namespace {
void (*threadEntry)(void* context) = nullptr;

int SDLCALL runMixer(void* context) {
    raiseSoundThreadPriority();
    threadEntry(context);
    return 0;
}
}  // namespace

bool mixThreadStart(void (*entry)(void* context), void* context) {
    if (!entry || mixer) return false;
    threadEntry = entry;
    mixer = SDL_CreateThread(runMixer, "lumen mixer", context);
    return mixer != nullptr;
}

void mixThreadJoin() {
    if (mixer) {
        SDL_WaitThread(mixer, nullptr);
        mixer = nullptr;
    }
}
