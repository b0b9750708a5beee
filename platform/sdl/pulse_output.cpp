// The wave output through the sound server's client library, on its
// threaded main loop. The server asks for sound as its buffer empties; its
// loop thread answers each request from the ring at the output's own cursor.
// The position heard is the server's playback time of the stream: it counts
// what the server's device has played aloud, its own latency included, and
// the library carries it on between the server's timing updates. When the
// server runs dry (an underflow) it holds that time until it plays again, so
// the heard position pauses with the sound; the silence heard is measured by
// how far the stream's time fell behind the wall clock (audio/heard_gap_meter.h).
// A stream moved to another device (a headset connected, the default output
// changed) goes on with that device's latency in its time.
// A server that goes away mid-show leaves the output silent: from then on the
// ring is taken at the wall clock's pace from where it stood, so the show
// plays on, and the server is tried again every little while. When it answers,
// a new stream plays on from the song's present place, and its time is
// followed from there.
#include "pulse_output.h"

#include <pulse/pulseaudio.h>

#include <cstdlib>

#include "audio/heard_gap_meter.h"
#include "audio/ring_reader.h"
#include "audio/sound.h"
#include "core/platform.h"
#include "thread_priority.h"

namespace {

// What the server is asked to hold of the stream, queued for its device. The
// loop thread must answer the server's requests before the queue runs dry:
// with 50 ms, both cores busy starved it many times a show, and on this kind
// of shared machine everything can stand still for over a tenth of a second
// now and then. The picture follows the heard position, so a deep queue costs
// no sync, and what is queued goes with the stream when it closes.
constexpr uint32_t serverQueueMilliseconds = 400;
// The server asks for sound each time this much has left the queue, and keeps
// about as much in its device's own buffer (early requests): what is already
// there when the show ends or Escape is pressed still plays, so it is short.
constexpr uint32_t serverRequestMilliseconds = 20;
// How long a server may take to answer before it is given up on.
constexpr int64_t connectTimeoutNanoseconds = 2 * nanosecondsPerSecond;
// While the server is away: how often the ring is taken on at the wall
// clock's pace, and how often the server is tried again.
constexpr pa_usec_t silentStepMicroseconds = 10000;
constexpr int64_t reconnectIntervalNanoseconds = 250 * nanosecondsPerMillisecond;
// How soon the rest of a request is given when the ring had too little made:
// the mixing thread's own rest between its rounds.
constexpr pa_usec_t topUpMicroseconds = mixingThreadRestMilliseconds * 1000;
// How often the server is asked for its timing of the stream, which measures
// the silences heard.
constexpr int64_t timingIntervalNanoseconds = 100 * nanosecondsPerMillisecond;
constexpr int64_t microsecondsPerSecond = 1000000;
constexpr int64_t nanosecondsPerMicrosecond = 1000;
constexpr uint32_t bytesPerFrame = 4;

struct PulseOutput {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    int32_t rate = 0;
    int64_t openedAt = 0;
    // Everything below is under the loop's lock, but for the reader's taken
    // count, which the mixing thread reads.
    bool closing = false;    // our own disconnection, not a loss
    bool timedOut = false;
    bool priorityRaised = false;
    RingReader reader;
    // The taken count when the present stream began: its playback time
    // counts from there.
    uint64_t streamStartBytes = 0;
    // A new stream waits, corked, until its queue is full, so that the
    // mixing thread's first moments on a busy machine cannot run it dry.
    bool corked = false;
    int64_t timingRequestedAt = 0;
    // The last heard position read from the server and when it was read.
    uint64_t heardBytes = 0;
    int64_t heardAt = 0;
    HeardGapMeter gaps;
    // While the server is away (lostAt != 0): where the taken and heard
    // counts stood when it went, the timer that takes the ring on and tries
    // the server again, and when the present try began.
    int64_t lostAt = 0;
    uint64_t takenAtLoss = 0;
    uint64_t heardAtLoss = 0;
    pa_time_event* lostTimer = nullptr;
    // While the server waits for more than the ring had made when it asked:
    // the rest is given as the mixing thread makes it.
    pa_time_event* topUpTimer = nullptr;
    int64_t nextTryAt = 0;
    int64_t tryStartedAt = 0;
    // The outages, the first few with their times.
    int64_t outageLost[outputReportNamedOutages] = {};
    int64_t outageBack[outputReportNamedOutages] = {};
    uint32_t outageCount = 0;
};

PulseOutput pulse;

uint64_t bytesDuring(int64_t nanoseconds) {
    if (nanoseconds <= 0) return 0;
    return static_cast<uint64_t>(static_cast<double>(nanoseconds) * pulse.rate / nanosecondsPerSecond) * bytesPerFrame;
}

uint64_t bytesOfMicroseconds(pa_usec_t microseconds) {
    return microseconds * static_cast<uint64_t>(pulse.rate) / microsecondsPerSecond * bytesPerFrame;
}

bool lost() { return pulse.lostAt != 0; }

void contextStateChanged(pa_context* context, void*);
void streamStateChanged(pa_stream* stream, void*);
void lostTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*);
void topUp(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*);

void freeTimer(pa_time_event*& timer);

void disposeStream() {
    if (!pulse.stream) return;
    freeTimer(pulse.topUpTimer);
    pa_stream_set_state_callback(pulse.stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(pulse.stream))) pa_stream_disconnect(pulse.stream);
    pa_stream_unref(pulse.stream);
    pulse.stream = nullptr;
}

void disposeContext() {
    disposeStream();
    if (!pulse.context) return;
    pa_context_set_state_callback(pulse.context, nullptr, nullptr);
    pa_context_disconnect(pulse.context);
    pa_context_unref(pulse.context);
    pulse.context = nullptr;
}

// Connects a new context to the server of the environment (never starting
// one); its state callback takes it on from there.
bool startContext() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(pulse.mainloop);
    pulse.context = pa_context_new(api, "lumen");
    if (!pulse.context) return false;
    pa_context_set_state_callback(pulse.context, contextStateChanged, nullptr);
    pulse.tryStartedAt = platformClockNanoseconds();
    return pa_context_connect(pulse.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void requestTiming(pa_stream* stream) {
    pa_operation* update = pa_stream_update_timing_info(stream, nullptr, nullptr);
    if (update) pa_operation_unref(update);
}

// The loop thread, with the lock held, from here on.

// While the server is away: the ring is taken on to where a device at the
// stream's rate would have taken it by `now`.
void takeSilently(int64_t now) {
    const uint64_t due = pulse.takenAtLoss + bytesDuring(now - pulse.lostAt);
    const uint64_t taken = pulse.reader.taken.load(std::memory_order_relaxed);
    if (due > taken) ringReaderSkip(pulse.reader, due - taken);
}

// Starts `timer` to call `callback` in `microseconds`, or moves it there.
void armTimer(pa_time_event*& timer, pa_usec_t microseconds, pa_time_event_cb_t callback) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(pulse.mainloop);
    // A time of day: the timer may run while there is no context to give
    // the library's own steady clock.
    struct timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), microseconds);
    if (timer) {
        api->time_restart(timer, &when);
    } else {
        timer = api->time_new(api, &when, callback, nullptr);
    }
}

void freeTimer(pa_time_event*& timer) {
    if (!timer) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(pulse.mainloop);
    api->time_free(timer);
    timer = nullptr;
}

// The server went away (or refused the stream) while the show played. Before
// the first stream was ready a failure is the opening's, not a loss.
void markLost() {
    if (pulse.closing || lost() || !pulse.reader.ring) return;
    const int64_t now = platformClockNanoseconds();
    pulse.lostAt = now;
    const uint64_t taken = pulse.reader.taken.load(std::memory_order_relaxed);
    pulse.takenAtLoss = taken;
    const uint64_t heard = pulse.heardBytes + (pulse.heardAt != 0 ? bytesDuring(now - pulse.heardAt) : 0);
    pulse.heardAtLoss = heard < taken ? heard : taken;
    heardGapMeterLost(pulse.gaps, now);
    if (pulse.outageCount < outputReportNamedOutages) pulse.outageLost[pulse.outageCount] = now;
    ++pulse.outageCount;
    pulse.nextTryAt = now + reconnectIntervalNanoseconds;
    armTimer(pulse.lostTimer, silentStepMicroseconds, lostTick);
}

// A new stream is ready after a loss: it plays on from the song's present
// place, which moved on at the wall clock's pace meanwhile.
void resumeAfterLoss() {
    const int64_t now = platformClockNanoseconds();
    takeSilently(now);
    freeTimer(pulse.lostTimer);
    const uint32_t outage = pulse.outageCount - 1;
    if (outage < outputReportNamedOutages) pulse.outageBack[outage] = now;
    pulse.lostAt = 0;
    pulse.streamStartBytes = pulse.reader.taken.load(std::memory_order_relaxed);
    pulse.heardBytes = pulse.streamStartBytes;
    pulse.heardAt = now;
}

// Whole frames, at most what the mixing thread has made ahead: more would
// take sound it has not made yet. A server that asks for more at once (after
// the queue ran low, or a device whose own latency is long) is given the rest
// as the ring is refilled: a request is never left unanswered, since the
// server asks only for what has left its queue since it last asked, and one
// that ran dry asks for nothing more. Before playback starts there is nothing
// to give; the start answers the request then.
void writeFromRing(pa_stream* stream, size_t requested) {
    if (!pulse.reader.ring) return;
    const uint64_t fresh = soundFreshBytesAhead(pulse.reader.taken.load(std::memory_order_relaxed));
    size_t bytes = requested < fresh ? requested : static_cast<size_t>(fresh);
    bytes &= ~static_cast<size_t>(bytesPerFrame - 1);
    while (bytes > 0) {
        void* data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
        if (size > bytes) size = bytes;
        size &= ~static_cast<size_t>(bytesPerFrame - 1);
        if (size == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        ringReaderTake(pulse.reader, static_cast<uint8_t*>(data), static_cast<uint32_t>(size));
        pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE);
        bytes -= size;
    }
    const size_t left = pa_stream_writable_size(stream);
    if (left != static_cast<size_t>(-1) && left >= bytesPerFrame) {
        armTimer(pulse.topUpTimer, topUpMicroseconds, topUp);
        return;
    }
    freeTimer(pulse.topUpTimer);
    if (pulse.corked) {
        pulse.corked = false;
        pa_operation* play = pa_stream_cork(stream, 0, nullptr, nullptr);
        if (play) pa_operation_unref(play);
    }
}

void topUp(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
    if (!pulse.stream || lost() || pa_stream_get_state(pulse.stream) != PA_STREAM_READY) {
        freeTimer(pulse.topUpTimer);
        return;
    }
    const size_t writable = pa_stream_writable_size(pulse.stream);
    if (writable != static_cast<size_t>(-1)) writeFromRing(pulse.stream, writable);
}

void writeRequested(pa_stream* stream, size_t requested, void*) {
    if (stream != pulse.stream || lost()) return;
    if (!pulse.priorityRaised) {
        raiseSoundThreadPriority();
        pulse.priorityRaised = true;
    }
    const int64_t now = platformClockNanoseconds();
    if (now - pulse.timingRequestedAt >= timingIntervalNanoseconds) {
        pulse.timingRequestedAt = now;
        requestTiming(stream);
    }
    writeFromRing(stream, requested);
}

void underflowed(pa_stream* stream, void*) {
    if (stream != pulse.stream || pulse.closing) return;
    heardGapMeterUnderflow(pulse.gaps);
}

// Playing again after an underflow (also at the very start): a fresh reading
// of the stream's time measures the silence at once.
void started(pa_stream* stream, void*) {
    if (stream == pulse.stream) requestTiming(stream);
}

void moved(pa_stream* stream, void*) {
    if (stream != pulse.stream) return;
    heardGapMeterMoved(pulse.gaps);
    requestTiming(stream);
}

// Each timing update from the server: its reading of the stream's time, as
// of when the server took it. On this machine's clock (a local server) that
// is the reading's own time stamp; otherwise the library's estimate of the
// transport's delay before it reached us.
void timingUpdated(pa_stream* stream, void*) {
    if (stream != pulse.stream) return;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (!timing || timing->read_index_corrupt || timing->read_index < 0) return;
    const pa_sample_spec* format = pa_stream_get_sample_spec(stream);
    const pa_usec_t written = pa_bytes_to_usec(static_cast<uint64_t>(timing->read_index), format);
    const pa_usec_t streamTime = written > timing->sink_usec ? written - timing->sink_usec : 0;
    const int64_t now = platformClockNanoseconds();
    int64_t age = static_cast<int64_t>(timing->transport_usec) * nanosecondsPerMicrosecond;
    if (timing->synchronized_clocks) {
        struct timeval today{};
        age = static_cast<int64_t>(pa_timeval_diff(pa_gettimeofday(&today), &timing->timestamp)) *
              nanosecondsPerMicrosecond;
    }
    heardGapMeterSample(pulse.gaps, now - age, static_cast<int64_t>(streamTime) * nanosecondsPerMicrosecond,
                        timing->playing != 0);
}

bool connectStream() {
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, static_cast<uint32_t>(pulse.rate), 2};
    pulse.stream = pa_stream_new(pulse.context, "lumen", &sampleFormat, nullptr);
    if (!pulse.stream) return false;
    pa_stream_set_state_callback(pulse.stream, streamStateChanged, nullptr);
    pa_stream_set_write_callback(pulse.stream, writeRequested, nullptr);
    pa_stream_set_underflow_callback(pulse.stream, underflowed, nullptr);
    pa_stream_set_started_callback(pulse.stream, started, nullptr);
    pa_stream_set_moved_callback(pulse.stream, moved, nullptr);
    pa_stream_set_latency_update_callback(pulse.stream, timingUpdated, nullptr);
    pulse.corked = true;
    pa_buffer_attr attributes{};
    attributes.maxlength = UINT32_MAX;
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(serverQueueMilliseconds * 1000, &sampleFormat));
    attributes.minreq = static_cast<uint32_t>(pa_usec_to_bytes(serverRequestMilliseconds * 1000, &sampleFormat));
    // Playing again as soon as a request's worth has come after the queue ran
    // dry, rather than when the whole queue is full again.
    attributes.prebuf = attributes.minreq;
    attributes.fragsize = UINT32_MAX;
    // The server updates the stream's timing by itself and the library
    // interpolates between its updates. Where the environment asks for a
    // buffer of its own (PULSE_LATENCY_MSEC), the library asks for that as
    // the whole latency, the device's included, which the server cannot
    // combine with early requests.
    const bool environmentLatency = std::getenv("PULSE_LATENCY_MSEC") != nullptr;
    const auto flags = static_cast<pa_stream_flags_t>(
        (environmentLatency ? 0 : PA_STREAM_EARLY_REQUESTS) | PA_STREAM_AUTO_TIMING_UPDATE |
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_START_CORKED);
    return pa_stream_connect_playback(pulse.stream, nullptr, &attributes, flags, nullptr, nullptr) >= 0;
}

void contextStateChanged(pa_context* context, void*) {
    if (context != pulse.context) return;
    const pa_context_state_t state = pa_context_get_state(context);
    // After a loss, the server answered: a stream for it.
    if (state == PA_CONTEXT_READY && lost() && !pulse.stream) connectStream();
    if (!PA_CONTEXT_IS_GOOD(state)) markLost();
    pa_threaded_mainloop_signal(pulse.mainloop, 0);
}

void streamStateChanged(pa_stream* stream, void*) {
    if (stream != pulse.stream) return;
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY && lost()) resumeAfterLoss();
    if (!PA_STREAM_IS_GOOD(state)) markLost();
    pa_threaded_mainloop_signal(pulse.mainloop, 0);
}

// Every silent step while the server is away: the ring taken on, what failed
// given up, and the server tried again when it is time.
void lostTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
    if (!lost()) return;
    const int64_t now = platformClockNanoseconds();
    takeSilently(now);
    const bool contextFailed = pulse.context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(pulse.context));
    const bool streamFailed = pulse.stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(pulse.stream));
    const bool tryTooLong = pulse.context && now - pulse.tryStartedAt > connectTimeoutNanoseconds;
    if (contextFailed || tryTooLong) {
        disposeContext();
    } else if (streamFailed) {
        disposeStream();
    }
    if (now >= pulse.nextTryAt) {
        pulse.nextTryAt = now + reconnectIntervalNanoseconds;
        if (!pulse.context) {
            if (!startContext()) disposeContext();
        } else if (!pulse.stream && pa_context_get_state(pulse.context) == PA_CONTEXT_READY) {
            connectStream();
        }
    }
    armTimer(pulse.lostTimer, silentStepMicroseconds, lostTick);
}

void connectTimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
    pulse.timedOut = true;
    pa_threaded_mainloop_signal(pulse.mainloop, 0);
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

void forgetCounts() {
    ringReaderReset(pulse.reader);
    pulse.streamStartBytes = 0;
    pulse.heardBytes = 0;
    pulse.heardAt = 0;
    pulse.gaps = HeardGapMeter{};
    pulse.lostAt = 0;
    pulse.outageCount = 0;
}

}  // namespace

bool pulseOutputOpen(int32_t rate) {
    pulseOutputClose();
    pulse.mainloop = pa_threaded_mainloop_new();
    if (!pulse.mainloop) return false;
    pa_threaded_mainloop_lock(pulse.mainloop);
    pulse.rate = rate;
    forgetCounts();
    bool ready = startContext() && pa_threaded_mainloop_start(pulse.mainloop) == 0;
    if (ready) {
        pa_time_event* timeout = pa_context_rttime_new(
            pulse.context, pa_rtclock_now() + connectTimeoutNanoseconds / nanosecondsPerMicrosecond, connectTimedOut,
            nullptr);
        ready = waitUntilReady(false) && connectStream() && waitUntilReady(true);
        if (timeout) pa_threaded_mainloop_get_api(pulse.mainloop)->time_free(timeout);
    }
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
    return static_cast<uint32_t>(pulse.reader.taken.load(std::memory_order_acquire));
}

uint32_t pulseOutputBytesHeard() {
    if (!pulse.mainloop) return 0;
    pa_threaded_mainloop_lock(pulse.mainloop);
    const uint64_t taken = pulse.reader.taken.load(std::memory_order_relaxed);
    const int64_t now = platformClockNanoseconds();
    pa_usec_t time = 0;
    if (lost()) {
        // Nothing is heard; the song's place goes on at the wall clock's pace.
        const uint64_t heard = pulse.heardAtLoss + bytesDuring(now - pulse.lostAt);
        pulse.heardBytes = heard < taken ? heard : taken;
        pulse.heardAt = now;
    } else if (pulse.stream && pa_stream_get_time(pulse.stream, &time) == 0) {
        uint64_t heard = pulse.streamStartBytes + bytesOfMicroseconds(time);
        // The mixing thread's records of what each block holds reach back
        // only so far from what the server has taken: a server holding more
        // is taken to hold that much, and the picture comes early by the
        // rest instead of stopping.
        const uint64_t reach = soundHeardReachBytes();
        if (taken > reach && heard < taken - reach) heard = taken - reach;
        pulse.heardBytes = heard < taken ? heard : taken;
        pulse.heardAt = now;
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
    report.deviceGaps = heardGapMeterGaps(pulse.gaps);
    report.gapMilliseconds =
        static_cast<double>(heardGapMeterSilence(pulse.gaps, platformClockNanoseconds())) / nanosecondsPerMillisecond;
    for (uint32_t i = 0; i < pulse.outageCount; ++i) {
        const bool named = i < outputReportNamedOutages;
        outputReportAddOutage(report, pulse.openedAt, named ? pulse.outageLost[i] : 0, named ? pulse.outageBack[i] : 0);
    }
    pa_threaded_mainloop_unlock(pulse.mainloop);
    return report;
}

void pulseOutputSilence() {
    if (!pulse.mainloop) return;
    pa_threaded_mainloop_lock(pulse.mainloop);
    pulse.closing = true;
    freeTimer(pulse.lostTimer);
    disposeStream();
    pa_threaded_mainloop_unlock(pulse.mainloop);
}

void pulseOutputClose() {
    if (!pulse.mainloop) return;
    pa_threaded_mainloop_lock(pulse.mainloop);
    pulse.closing = true;
    freeTimer(pulse.lostTimer);
    disposeContext();
    pa_threaded_mainloop_unlock(pulse.mainloop);
    pa_threaded_mainloop_stop(pulse.mainloop);
    pa_threaded_mainloop_free(pulse.mainloop);
    pulse.mainloop = nullptr;
    pulse.closing = false;
    pulse.timedOut = false;
    pulse.priorityRaised = false;
    forgetCounts();
}
