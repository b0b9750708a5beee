// The wave output through the sound server's client library, on its
// threaded main loop. The server asks for sound as its buffer empties; its
// loop thread answers each request from the ring at the output's own cursor.
// The position heard is the server's playback time of the stream: it counts
// what the server's device has played aloud, its own latency included, and
// the library carries it on between the server's timing updates. When the
// server runs dry (an underflow) it holds that time until it plays again, so
// the heard position pauses with the sound.
// A server that goes away mid-show leaves the output silent: from then on the
// counts go on at the wall clock's pace from where they stood, and the show
// plays on to its end.
#include "pulse_output.h"

#include <SDL.h>
#include <pulse/pulseaudio.h>

#include <atomic>

#include "audio/ring_reader.h"
#include "core/platform.h"

namespace {

// What the server is asked to hold of the stream, its device's latency
// included. The loop thread must answer a request within about this much on
// a busy machine, or the device runs dry. Where the environment asks for more
// (PULSE_LATENCY_MSEC), the library asks for that instead.
constexpr uint32_t serverBufferMilliseconds = 50;
// How long a server may take to answer before the output gives up on it.
constexpr pa_usec_t connectTimeoutMicroseconds = 2000000;
constexpr int64_t microsecondsPerSecond = 1000000;

struct PulseOutput {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    int32_t rate = 0;
    int64_t openedAt = 0;
    // Under the loop's lock from here on.
    bool connected = false;  // the stream was ready: a failure now is a loss
    bool closing = false;    // our own disconnection, not a loss
    bool timedOut = false;
    bool priorityRaised = false;
    RingReader reader;
    // The last heard position read from the server and when it was read.
    uint64_t heardBytes = 0;
    int64_t heardAt = 0;
    // When the server ran dry; 0 while it plays.
    int64_t underflowSince = 0;
    std::atomic<uint32_t> gaps{0};
    std::atomic<int64_t> gapNanoseconds{0};
    // Set once when the server goes away (0 while it is there), after the
    // counts it froze, which are read without the lock from then on.
    std::atomic<int64_t> lostAt{0};
    uint64_t takenAtLoss = 0;
    uint64_t heardAtLoss = 0;
    int64_t heardAtLossTime = 0;
};

PulseOutput pulse;

uint64_t bytesDuring(int64_t nanoseconds) {
    if (nanoseconds <= 0) return 0;
    return static_cast<uint64_t>(static_cast<double>(nanoseconds) * pulse.rate / nanosecondsPerSecond) * 4;
}

// After the server went away: the bytes it would have taken by `now`, had it
// gone on at the stream's rate.
uint64_t takenSinceLoss(int64_t lostAt, int64_t now) {
    return pulse.takenAtLoss + bytesDuring(now - lostAt);
}

// The server's loop thread, with the lock held.
void markLost() {
    if (!pulse.connected || pulse.closing || pulse.lostAt.load(std::memory_order_relaxed) != 0) return;
    const int64_t now = platformClockNanoseconds();
    pulse.takenAtLoss = pulse.reader.taken.load(std::memory_order_relaxed);
    pulse.heardAtLoss = pulse.heardBytes;
    pulse.heardAtLossTime = pulse.heardAt != 0 ? pulse.heardAt : now;
    if (pulse.underflowSince != 0) {
        pulse.gapNanoseconds.fetch_add(now - pulse.underflowSince, std::memory_order_relaxed);
        pulse.underflowSince = 0;
    }
    pulse.lostAt.store(now, std::memory_order_release);
}

void contextStateChanged(pa_context* context, void*) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) markLost();
    pa_threaded_mainloop_signal(pulse.mainloop, 0);
}

void streamStateChanged(pa_stream* stream, void*) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) markLost();
    pa_threaded_mainloop_signal(pulse.mainloop, 0);
}

void connectTimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
    pulse.timedOut = true;
    pa_threaded_mainloop_signal(pulse.mainloop, 0);
}

// Whole frames, at most a ring's length: more would take sound the mixing
// thread has not made yet. A server that asks for more at once (a buffer
// larger than the ring, PULSE_LATENCY_MSEC) keeps that much less from then
// on, and is told to start without waiting to be filled to its own measure.
// Before playback starts there is nothing to give; the start answers the
// request then.
void writeFromRing(pa_stream* stream, size_t requested) {
    if (!pulse.reader.ring) return;
    size_t bytes = requested;
    if (bytes > pulse.reader.ringBytes) {
        bytes = pulse.reader.ringBytes;
        pa_operation* start = pa_stream_trigger(stream, nullptr, nullptr);
        if (start) pa_operation_unref(start);
    }
    bytes &= ~static_cast<size_t>(3);
    while (bytes > 0) {
        void* data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
        if (size > bytes) size = bytes;
        size &= ~static_cast<size_t>(3);
        if (size == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        ringReaderTake(pulse.reader, static_cast<uint8_t*>(data), static_cast<uint32_t>(size));
        pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE);
        bytes -= size;
    }
}

void writeRequested(pa_stream* stream, size_t requested, void*) {
    if (!pulse.priorityRaised) {
        // As SDL's own audio thread does; failing is not an error.
        SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
        pulse.priorityRaised = true;
    }
    writeFromRing(stream, requested);
}

// The server tells of an underflow when its message is read, which is late
// when this thread was the one held up. It ran dry when it had played all it
// had been given: by the last reading of the heard position, then.
void underflowed(pa_stream*, void*) {
    if (pulse.closing) return;
    pulse.gaps.fetch_add(1, std::memory_order_relaxed);
    if (pulse.underflowSince != 0) return;
    const int64_t now = platformClockNanoseconds();
    int64_t dry = now;
    if (pulse.heardAt != 0) {
        const uint64_t held = pulse.reader.taken.load(std::memory_order_relaxed) - pulse.heardBytes;
        dry = pulse.heardAt + static_cast<int64_t>(static_cast<double>(held / 4) * nanosecondsPerSecond / pulse.rate);
    }
    pulse.underflowSince = dry < now ? dry : now;
}

// Playing again after an underflow (also at the very start, with none).
void started(pa_stream*, void*) {
    if (pulse.underflowSince == 0) return;
    pulse.gapNanoseconds.fetch_add(platformClockNanoseconds() - pulse.underflowSince, std::memory_order_relaxed);
    pulse.underflowSince = 0;
}

// With the lock held: waits until the context and, when asked, the stream
// are ready. False when either failed or the server did not answer in time.
bool waitUntilReady(bool stream) {
    for (;;) {
        const pa_context_state_t contextState = pa_context_get_state(pulse.context);
        if (!PA_CONTEXT_IS_GOOD(contextState) || pulse.timedOut) return false;
        if (contextState == PA_CONTEXT_READY) {
            if (!stream) return true;
            const pa_stream_state_t streamState = pa_stream_get_state(pulse.stream);
            if (!PA_STREAM_IS_GOOD(streamState)) return false;
            if (streamState == PA_STREAM_READY) return true;
        }
        pa_threaded_mainloop_wait(pulse.mainloop);
    }
}

bool connectStream(int32_t rate) {
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 2};
    pulse.stream = pa_stream_new(pulse.context, "lumen", &sampleFormat, nullptr);
    if (!pulse.stream) return false;
    pa_stream_set_state_callback(pulse.stream, streamStateChanged, nullptr);
    pa_stream_set_write_callback(pulse.stream, writeRequested, nullptr);
    pa_stream_set_underflow_callback(pulse.stream, underflowed, nullptr);
    pa_stream_set_started_callback(pulse.stream, started, nullptr);
    pa_buffer_attr attributes{};
    attributes.maxlength = UINT32_MAX;
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(serverBufferMilliseconds * 1000, &sampleFormat));
    attributes.prebuf = UINT32_MAX;
    attributes.minreq = UINT32_MAX;
    attributes.fragsize = UINT32_MAX;
    // The buffer asked for is the whole latency, the device's included; the
    // server updates the stream's timing by itself and the library
    // interpolates between its updates.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_playback(pulse.stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) return false;
    return waitUntilReady(true);
}

}  // namespace

bool pulseOutputOpen(int32_t rate) {
    pulseOutputClose();
    pulse.mainloop = pa_threaded_mainloop_new();
    if (!pulse.mainloop) return false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(pulse.mainloop);
    pulse.context = pa_context_new(api, "lumen");
    if (!pulse.context) {
        pulseOutputClose();
        return false;
    }
    pa_context_set_state_callback(pulse.context, contextStateChanged, nullptr);
    if (pa_context_connect(pulse.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        pulseOutputClose();
        return false;
    }
    pa_threaded_mainloop_lock(pulse.mainloop);
    pulse.rate = rate;
    ringReaderReset(pulse.reader);
    bool ready = pa_threaded_mainloop_start(pulse.mainloop) == 0;
    if (ready) {
        pa_time_event* timeout =
            pa_context_rttime_new(pulse.context, pa_rtclock_now() + connectTimeoutMicroseconds, connectTimedOut, nullptr);
        ready = waitUntilReady(false) && connectStream(rate);
        if (timeout) api->time_free(timeout);
    }
    pulse.connected = ready;
    pulse.openedAt = platformClockNanoseconds();
    pa_threaded_mainloop_unlock(pulse.mainloop);
    if (!ready) pulseOutputClose();
    return ready;
}

void pulseOutputPlayLoop(const void* ring, uint32_t bytes) {
    if (!pulse.mainloop) return;
    pa_threaded_mainloop_lock(pulse.mainloop);
    ringReaderStart(pulse.reader, ring, bytes);
    // The server's first request came before there was a ring to answer it.
    if (pulse.stream && pa_stream_get_state(pulse.stream) == PA_STREAM_READY) {
        const size_t writable = pa_stream_writable_size(pulse.stream);
        if (writable != static_cast<size_t>(-1)) writeFromRing(pulse.stream, writable);
    }
    pa_threaded_mainloop_unlock(pulse.mainloop);
}

uint32_t pulseOutputBytesPlayed() {
    const int64_t lost = pulse.lostAt.load(std::memory_order_acquire);
    if (lost == 0) return static_cast<uint32_t>(pulse.reader.taken.load(std::memory_order_acquire));
    return static_cast<uint32_t>(takenSinceLoss(lost, platformClockNanoseconds()));
}

uint32_t pulseOutputBytesHeard() {
    if (!pulse.mainloop) return 0;
    const int64_t lost = pulse.lostAt.load(std::memory_order_acquire);
    if (lost != 0) {
        const int64_t now = platformClockNanoseconds();
        const uint64_t taken = takenSinceLoss(lost, now);
        const uint64_t heard = pulse.heardAtLoss + bytesDuring(now - pulse.heardAtLossTime);
        return static_cast<uint32_t>(heard < taken ? heard : taken);
    }
    pa_threaded_mainloop_lock(pulse.mainloop);
    pa_usec_t time = 0;
    if (pulse.stream && pa_stream_get_time(pulse.stream, &time) == 0) {
        uint64_t heard = time * static_cast<uint64_t>(pulse.rate) / microsecondsPerSecond * 4;
        const uint64_t taken = pulse.reader.taken.load(std::memory_order_relaxed);
        // The mixing thread's records of what each block holds reach back
        // one ring from what the server has taken: a server holding more
        // than that (a long device latency) is taken to hold a little less,
        // and the picture comes early by the rest instead of stopping.
        const uint64_t reach = pulse.reader.ringBytes / 8 * 7 & ~uint64_t{3};
        if (taken > reach && heard < taken - reach) heard = taken - reach;
        pulse.heardBytes = heard < taken ? heard : taken;
        pulse.heardAt = platformClockNanoseconds();
    }
    const uint64_t heard = pulse.heardBytes;
    pa_threaded_mainloop_unlock(pulse.mainloop);
    return static_cast<uint32_t>(heard);
}

OutputReport pulseOutputReport() {
    OutputReport report;
    if (!pulse.mainloop) return report;
    pa_threaded_mainloop_lock(pulse.mainloop);
    report.driver = "libpulse";
    report.underruns = pulse.reader.underruns.load(std::memory_order_relaxed);
    report.deviceGaps = pulse.gaps.load(std::memory_order_relaxed);
    int64_t gapNanoseconds = pulse.gapNanoseconds.load(std::memory_order_relaxed);
    if (pulse.underflowSince != 0) gapNanoseconds += platformClockNanoseconds() - pulse.underflowSince;
    report.gapMilliseconds = static_cast<double>(gapNanoseconds) / nanosecondsPerMillisecond;
    const int64_t lost = pulse.lostAt.load(std::memory_order_relaxed);
    if (lost != 0) report.lostAtSeconds = static_cast<double>(lost - pulse.openedAt) / nanosecondsPerSecond;
    pa_threaded_mainloop_unlock(pulse.mainloop);
    return report;
}

void pulseOutputClose() {
    if (!pulse.mainloop) return;
    pa_threaded_mainloop_lock(pulse.mainloop);
    pulse.closing = true;
    if (pulse.stream) {
        pa_stream_disconnect(pulse.stream);
        pa_stream_unref(pulse.stream);
        pulse.stream = nullptr;
    }
    if (pulse.context) {
        pa_context_disconnect(pulse.context);
        pa_context_unref(pulse.context);
        pulse.context = nullptr;
    }
    pa_threaded_mainloop_unlock(pulse.mainloop);
    pa_threaded_mainloop_stop(pulse.mainloop);
    pa_threaded_mainloop_free(pulse.mainloop);
    pulse.mainloop = nullptr;
    pulse.connected = false;
    pulse.closing = false;
    pulse.timedOut = false;
    pulse.priorityRaised = false;
    ringReaderReset(pulse.reader);
    pulse.heardBytes = 0;
    pulse.heardAt = 0;
    pulse.underflowSince = 0;
    pulse.gaps = 0;
    pulse.gapNanoseconds = 0;
    pulse.lostAt = 0;
}
