// The wave mapper plays the caller's ring as one looping buffer.
#include "waveout_output.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

#include "audio/ring_reader.h"
#include "audio/wave_output.h"

namespace {

constexpr DWORD bytesPerFrame = 4;

HWAVEOUT device = nullptr;
WAVEHDR header{};
bool headerQueued = false;
// The reported position as the mixing thread reads it.
RingPosition played;

}  // namespace

bool waveMapperOpen(int32_t rate) {
    if (rate <= 0) return false;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate) * bytesPerFrame;
    format.nBlockAlign = bytesPerFrame;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    HWAVEOUT opened = nullptr;
    if (waveOutOpen(&opened, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
    device = opened;
    ringPositionReset(played);
    return true;
}

void waveMapperPlayLoop(const void* ring, uint32_t bytes) {
    if (device == nullptr) return;
    header = WAVEHDR{};
    // The device only reads the buffer; the header's type is not const.
    header.lpData = static_cast<LPSTR>(const_cast<void*>(ring));
    header.dwBufferLength = bytes;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = 0xFFFFFFFFu;
    waveOutPrepareHeader(device, &header, sizeof(header));
    waveOutWrite(device, &header, sizeof(header));
    headerQueued = true;
}

namespace {

// The position as the device reports it, in bytes.
uint32_t readPosition() {
    MMTIME time{};
    time.wType = TIME_BYTES;
    waveOutGetPosition(device, &time, sizeof(time));
    // A driver may answer in another unit than the one asked for.
    if (time.wType == TIME_SAMPLES) return waveOutputBytesFromFrames(static_cast<uint32_t>(time.u.sample));
    if (time.wType == TIME_BYTES) return static_cast<uint32_t>(time.u.cb);
    return 0;
}

}  // namespace

uint32_t waveMapperBytesPlayed() {
    return device != nullptr ? ringPositionMove(played, readPosition()) : 0;
}

uint32_t waveMapperBytesHeard() {
    return device != nullptr ? readPosition() : 0;
}

OutputReport waveMapperReport() {
    OutputReport report;
    report.driver = "waveout";
    report.underruns = played.underruns.load(std::memory_order_relaxed);
    return report;
}

void waveMapperClose() {
    if (device == nullptr) return;
    // Playback is stopped before the header is unprepared: a header still
    // queued cannot be unprepared (the device answers "still playing") and
    // would stay locked to it.
    waveOutReset(device);
    if (headerQueued) {
        waveOutUnprepareHeader(device, &header, sizeof(header));
        header.dwFlags &= ~static_cast<DWORD>(WHDR_PREPARED);
        headerQueued = false;
    }
    waveOutClose(device);
    device = nullptr;
}
