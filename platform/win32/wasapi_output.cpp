// The wave output through WASAPI in shared mode. A feeding thread wakes each
// time the device's buffer has room (the stream's event) and fills it from
// the ring at the output's own cursor. The position heard is the device's own
// clock (IAudioClock::GetPosition, in units of its frequency), which Windows
// gives as the sample now playing through the speakers, carried on from the
// moment the clock stood there to the moment asked about. (The wave mapper's
// position counts what it has copied into its own buffer instead, about a
// tenth of a second ahead of what is heard.) The clock is read by the
// feeding thread as it wakes: a device that moves its position on in steps
// of its period, and stamps a reading with the time of the question rather
// than of the step (as Wine's does), has just stepped on then, so that the
// reading's time is right there as well as where the device stamps it
// itself.
// A device that goes away mid-show (unplugged, disabled) leaves the output
// silent: from then on the counts go on at the wall clock's pace from where
// they stood, and the show plays on to its end.
#include "wasapi_output.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>

#include "audio/delivery_clock.h"
#include "audio/device_clock.h"
#include "audio/ring_reader.h"
#include "audio/silent_clock.h"
#include "core/platform.h"

namespace {

// The buffer asked of the device, in 100-nanosecond units: the feeding
// thread must come round within about this much on a busy machine, or the
// device runs dry. The device's own latency comes on top; the heard position
// takes both in.
constexpr REFERENCE_TIME bufferDuration = 50 * 10000;
// A device that stops signalling is looked at anyway this often.
constexpr DWORD feedWaitMilliseconds = 100;
// The clock's time stamps count 100-nanosecond units of the performance
// counter, as the platform's clock counts nanoseconds of it.
constexpr int64_t nanosecondsPerClockUnit = 100;
constexpr uint32_t bytesPerFrame = 4;

struct WasapiOutput {
    bool comStarted = false;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    IAudioClock* clock = nullptr;
    HANDLE bufferEvent = nullptr;
    HANDLE feeder = nullptr;
    std::atomic<bool> stopping{false};
    int32_t rate = 0;
    UINT32 bufferFrames = 0;
    UINT64 clockFrequency = 0;
    int64_t openedAt = 0;
    RingReader reader;
    // The feeding thread's own: when what the device was given last runs
    // out; 0 before the first feed.
    int64_t dryAt = 0;
    std::atomic<uint32_t> gaps{0};
    std::atomic<int64_t> gapNanoseconds{0};
    // The clock's latest reading by the feeding thread: a sequence count, odd
    // while it is rewritten, tells the main thread to read again.
    std::atomic<uint32_t> readingSequence{0};  // 0: no reading yet
    std::atomic<uint64_t> readingPosition{0};
    std::atomic<int64_t> readingAt{0};
    // The main thread's last answer, never taken back.
    std::atomic<uint64_t> heardBytes{0};
    // Set once when the device goes away (0 while it is there), after the
    // clocks that carry the counts on from there.
    std::atomic<int64_t> lostAt{0};
    SilentClock takenAfterLoss;
    SilentClock heardAfterLoss;
};

WasapiOutput wasapi;

template <typename Interface>
void release(Interface*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

void markLost(int64_t now) {
    if (wasapi.lostAt.load(std::memory_order_relaxed) != 0) return;
    const uint64_t taken = wasapi.reader.taken.load(std::memory_order_acquire);
    const uint64_t heard = wasapi.heardBytes.load(std::memory_order_relaxed);
    wasapi.takenAfterLoss = SilentClock{wasapi.rate, now, taken};
    wasapi.heardAfterLoss = SilentClock{wasapi.rate, now, heard < taken ? heard : taken};
    wasapi.lostAt.store(now, std::memory_order_release);
}

int64_t framesToNanoseconds(uint64_t frames) {
    return static_cast<int64_t>(static_cast<double>(frames) * nanosecondsPerSecond / wasapi.rate);
}

// A buffer found empty: the device had nothing to play from when what it
// was given last ran out until now.
void noteGap(UINT32 padding, int64_t now) {
    if (padding > 0 || wasapi.dryAt == 0) return;
    const int64_t dry = now - wasapi.dryAt;
    if (dry <= deliveryGapToleranceNanoseconds) return;
    wasapi.gaps.fetch_add(1, std::memory_order_relaxed);
    wasapi.gapNanoseconds.fetch_add(dry, std::memory_order_relaxed);
}

// The feeding thread's reading of the device's clock.
void readClock() {
    UINT64 position = 0;
    UINT64 stamp = 0;
    if (FAILED(wasapi.clock->GetPosition(&position, &stamp))) return;
    const uint32_t sequence = wasapi.readingSequence.load(std::memory_order_relaxed);
    wasapi.readingSequence.store(sequence + 1, std::memory_order_relaxed);
    // Stored with release: a reader that sees either new value also sees the
    // odd count stored before them.
    wasapi.readingPosition.store(position, std::memory_order_release);
    wasapi.readingAt.store(static_cast<int64_t>(stamp) * nanosecondsPerClockUnit, std::memory_order_release);
    wasapi.readingSequence.store(sequence + 2, std::memory_order_release);
}

// The latest reading, or false while there is none or it is being rewritten.
bool latestReading(DeviceClockReading& reading) {
    const uint32_t before = wasapi.readingSequence.load(std::memory_order_acquire);
    if (before == 0 || (before & 1) != 0) return false;
    reading.position = wasapi.readingPosition.load(std::memory_order_acquire);
    reading.at = wasapi.readingAt.load(std::memory_order_acquire);
    reading.frequency = wasapi.clockFrequency;
    return wasapi.readingSequence.load(std::memory_order_relaxed) == before;
}

// Fills the device's buffer from the ring as far as it has room. False when
// the device has gone away.
bool feed() {
    UINT32 padding = 0;
    if (FAILED(wasapi.client->GetCurrentPadding(&padding))) return false;
    if (padding >= wasapi.bufferFrames) return true;
    const UINT32 room = wasapi.bufferFrames - padding;
    const int64_t now = platformClockNanoseconds();
    noteGap(padding, now);
    BYTE* data = nullptr;
    const HRESULT result = wasapi.render->GetBuffer(room, &data);
    if (result == AUDCLNT_E_DEVICE_INVALIDATED) return false;
    if (FAILED(result) || data == nullptr) return true;
    ringReaderTake(wasapi.reader, data, room * bytesPerFrame);
    wasapi.render->ReleaseBuffer(room, 0);
    wasapi.dryAt = now + framesToNanoseconds(padding + room);
    return true;
}

DWORD WINAPI runFeeder(LPVOID) {
    const bool comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    // Failing to raise the priority is not an error: the thread runs anyway.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    while (!wasapi.stopping.load(std::memory_order_relaxed)) {
        WaitForSingleObject(wasapi.bufferEvent, feedWaitMilliseconds);
        if (wasapi.stopping.load(std::memory_order_relaxed)) break;
        if (!feed()) {
            markLost(platformClockNanoseconds());
            break;
        }
        readClock();
    }
    if (comStarted) CoUninitialize();
    return 0;
}

// Initializes the stream: 16-bit stereo at the mixing rate, which Windows 7
// and later convert to the device's own format; before that, only a device
// whose format it is takes it.
bool initializeStream(int32_t rate) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = bytesPerFrame;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    const DWORD converting = AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    for (const DWORD conversion : {converting, DWORD{0}}) {
        // A client whose initialization failed is activated afresh.
        release(wasapi.client);
        if (FAILED(wasapi.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                           reinterpret_cast<void**>(&wasapi.client)))) {
            return false;
        }
        if (SUCCEEDED(wasapi.client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                                AUDCLNT_STREAMFLAGS_EVENTCALLBACK | conversion, bufferDuration, 0,
                                                &format, nullptr))) {
            return true;
        }
    }
    return false;
}

bool openDevice(int32_t rate) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // A thread already in another apartment can still use the device.
    wasapi.comStarted = SUCCEEDED(com);
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) return false;
    IMMDeviceEnumerator* enumerator = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator)))) {
        return false;
    }
    const HRESULT found = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &wasapi.device);
    enumerator->Release();
    if (FAILED(found) || !initializeStream(rate)) return false;
    if (FAILED(wasapi.client->GetBufferSize(&wasapi.bufferFrames)) || wasapi.bufferFrames == 0 ||
        FAILED(wasapi.client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&wasapi.render))) ||
        FAILED(wasapi.client->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&wasapi.clock))) ||
        FAILED(wasapi.clock->GetFrequency(&wasapi.clockFrequency)) || wasapi.clockFrequency == 0) {
        return false;
    }
    wasapi.bufferEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return wasapi.bufferEvent != nullptr && SUCCEEDED(wasapi.client->SetEventHandle(wasapi.bufferEvent));
}

}  // namespace

bool wasapiOutputOpen(int32_t rate) {
    wasapiOutputClose();
    if (rate < 1) return false;
    wasapi.rate = rate;
    if (!openDevice(rate)) {
        wasapiOutputClose();
        return false;
    }
    ringReaderReset(wasapi.reader);
    wasapi.openedAt = platformClockNanoseconds();
    return true;
}

void wasapiOutputPlayLoop(const void* ring, uint32_t bytes) {
    if (wasapi.client == nullptr) return;
    ringReaderStart(wasapi.reader, ring, bytes);
    // The buffer full before the device starts, so that it starts on sound.
    if (!feed() || FAILED(wasapi.client->Start())) {
        markLost(platformClockNanoseconds());
        return;
    }
    readClock();
    wasapi.feeder = CreateThread(nullptr, 0, runFeeder, nullptr, 0, nullptr);
    if (wasapi.feeder == nullptr) markLost(platformClockNanoseconds());
}

uint32_t wasapiOutputBytesPlayed() {
    if (wasapi.lostAt.load(std::memory_order_acquire) != 0) {
        return static_cast<uint32_t>(silentClockBytes(wasapi.takenAfterLoss, platformClockNanoseconds()));
    }
    return static_cast<uint32_t>(wasapi.reader.taken.load(std::memory_order_acquire));
}

uint32_t wasapiOutputBytesHeard() {
    if (wasapi.clock == nullptr) return 0;
    const int64_t now = platformClockNanoseconds();
    if (wasapi.lostAt.load(std::memory_order_acquire) != 0) {
        const uint64_t taken = silentClockBytes(wasapi.takenAfterLoss, now);
        const uint64_t heard = silentClockBytes(wasapi.heardAfterLoss, now);
        return static_cast<uint32_t>(heard < taken ? heard : taken);
    }
    const uint64_t taken = wasapi.reader.taken.load(std::memory_order_acquire);
    uint64_t heard = wasapi.heardBytes.load(std::memory_order_relaxed);
    DeviceClockReading reading;
    if (latestReading(reading)) {
        uint64_t bytes = deviceClockFramesHeard(reading, wasapi.rate, now, taken / bytesPerFrame) * bytesPerFrame;
        // The mixing thread's records of what each block holds reach back
        // one ring from what the device has taken: a device holding more
        // than that (a long latency) is taken to hold a little less, and the
        // picture comes early by the rest instead of stopping.
        const uint64_t reach = wasapi.reader.ringBytes / 8 * 7 & ~uint64_t{3};
        if (taken > reach && bytes < taken - reach) bytes = taken - reach;
        // The clock's readings wander by a little about the true position:
        // the picture never steps back.
        if (bytes > heard) heard = bytes;
        wasapi.heardBytes.store(heard, std::memory_order_relaxed);
    }
    return static_cast<uint32_t>(heard);
}

OutputReport wasapiOutputReport() {
    OutputReport report;
    if (wasapi.rate == 0) return report;
    report.driver = "wasapi";
    report.underruns = wasapi.reader.underruns.load(std::memory_order_relaxed);
    report.deviceGaps = wasapi.gaps.load(std::memory_order_relaxed);
    report.gapMilliseconds =
        static_cast<double>(wasapi.gapNanoseconds.load(std::memory_order_relaxed)) / nanosecondsPerMillisecond;
    const int64_t lost = wasapi.lostAt.load(std::memory_order_acquire);
    if (lost != 0) outputReportAddOutage(report, wasapi.openedAt, lost, 0);
    return report;
}

void wasapiOutputClose() {
    wasapi.stopping = true;
    if (wasapi.feeder != nullptr) {
        SetEvent(wasapi.bufferEvent);
        WaitForSingleObject(wasapi.feeder, INFINITE);
        CloseHandle(wasapi.feeder);
        wasapi.feeder = nullptr;
    }
    if (wasapi.client != nullptr) wasapi.client->Stop();
    release(wasapi.clock);
    release(wasapi.render);
    release(wasapi.client);
    release(wasapi.device);
    if (wasapi.bufferEvent != nullptr) {
        CloseHandle(wasapi.bufferEvent);
        wasapi.bufferEvent = nullptr;
    }
    if (wasapi.comStarted) {
        CoUninitialize();
        wasapi.comStarted = false;
    }
    ringReaderReset(wasapi.reader);
    wasapi.stopping = false;
    wasapi.rate = 0;
    wasapi.bufferFrames = 0;
    wasapi.clockFrequency = 0;
    wasapi.dryAt = 0;
    wasapi.gaps = 0;
    wasapi.gapNanoseconds = 0;
    wasapi.readingSequence = 0;
    wasapi.heardBytes = 0;
    wasapi.lostAt = 0;
}
