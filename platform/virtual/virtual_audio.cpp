// The in-memory wave output: a byte counter that the caller moves in place of
// a sound device, and a mixing thread that is either real or left to the
// caller.
#include <atomic>
#include <thread>

#include "audio/delivery_clock.h"
#include "audio/driven_output.h"
#include "audio/output_report.h"
#include "audio/sound.h"
#include "audio/wave_output.h"
#include "core/platform.h"
#include "virtual_audio.h"

namespace {

// The device's state lives in these globals. All but the delivery clock, the thread and the open
// time are atomic, because a real mixing thread may read them while the caller moves the counter.
std::atomic<bool> available{true};
std::atomic<bool> threaded{false};
std::atomic<bool> open{false};
std::atomic<int32_t> rate{0};
std::atomic<uint32_t> openCalls{0};
// Null until waveOutputPlayLoop runs on an open device, and null again after waveOutputClose;
// while it is null the counter still moves but no underruns are counted.
std::atomic<const int16_t*> ring{nullptr};
std::atomic<uint32_t> ringBytes{0};
std::atomic<uint32_t> bytesPlayed{0};
std::atomic<uint32_t> underruns{0};
std::atomic<uint32_t> bytesHeld{0};
DeliveryClock deliveryClock;
// Set by the first delivery: the heard count follows the delivery clock.
std::atomic<bool> pulling{false};
// Bytes since the open, 64 bits wide, for the underrun count.
std::atomic<uint64_t> totalBytes{0};
std::thread mixer;
int64_t openedAt = 0;
std::atomic<int64_t> lostAt{-1};  // virtual clock; -1 while the device is there
std::atomic<bool> reportWritten{false};

// The delta is taken in 32 bits, so a counter that wraps still gives the true step: before
// 0xFFFFFF00 and bytes 0x100 give a delta of 0x200. The step is then added to a 64-bit total, and
// the frame counts (4 bytes each) before and after go to soundCountStaleBlocks.
void moveCounter(uint32_t bytes) {
    const uint32_t before = bytesPlayed.load();
    const uint32_t delta = bytes - before;
    bytesPlayed.store(bytes);
    if (!ring.load()) return;
    const uint64_t framesBefore = totalBytes.load() >> 2;
    totalBytes += delta;
    underruns.fetch_add(soundCountStaleBlocks(framesBefore, totalBytes.load() >> 2));
}

}  // namespace

void virtualAudioSetAvailable(bool value) { available = value; }
void drivenOutputTakeOver() { threaded = false; }
void drivenOutputSetBytesPlayed(uint32_t bytes) { moveCounter(bytes); }
void virtualAudioSetThreaded(bool value) { threaded = value; }
void virtualAudioSetBytesPlayed(uint32_t bytes) { moveCounter(bytes); }
// Adds to the current count, wrapping at 32 bits like a real device.
void virtualAudioAdvance(uint32_t bytes) { moveCounter(bytesPlayed.load() + bytes); }
void virtualAudioSetFramesPlayed(uint32_t frames) { moveCounter(waveOutputBytesFromFrames(frames)); }
void virtualAudioSetBytesHeld(uint32_t bytes) { bytesHeld = bytes; }
// The frames go to the delivery clock before the counter moves. Setting pulling afterwards
// switches waveOutputBytesHeard over to the delivery clock from then on.
void virtualAudioDeliver(uint32_t bytes, int64_t nowNanoseconds) {
    deliveryClockDeliver(deliveryClock, nowNanoseconds, bytes / 4);
    moveCounter(bytesPlayed.load() + bytes);
    pulling = true;
}
void virtualAudioSetDeviceBuffer(uint32_t frames) { deliveryClock.latencyFrames = frames; }
uint32_t virtualAudioDeviceGaps() { return deliveryClock.gaps; }
double virtualAudioDeviceGapMilliseconds() { return deliveryClockGapMilliseconds(deliveryClock); }
// Only the first loss while open is kept, and waveOutputOpen clears it back to -1.
void virtualAudioLoseDevice() {
    if (open && lostAt.load() < 0) lostAt = platformClockNanoseconds();
}

OutputReport waveOutputReport() {
    OutputReport report;
    report.driver = "virtual";
    report.underruns = underruns;
    report.deviceGaps = deliveryClock.gaps;
    report.gapMilliseconds = deliveryClockGapMilliseconds(deliveryClock);
    const int64_t lost = lostAt.load();
    if (lost >= 0) outputReportAddOutage(report, openedAt, lost, 0);
    return report;
}

// Does nothing when closed. The reportWritten flag, cleared at each open, keeps this to one report
// per opening.
void virtualAudioWriteReport() {
    if (open) outputReportWriteOnce(reportWritten, waveOutputReport());
}

bool virtualAudioIsOpen() { return open; }
int32_t virtualAudioRate() { return rate; }
uint32_t virtualAudioOpenCalls() { return openCalls; }
const int16_t* virtualAudioRing() { return ring; }
uint32_t virtualAudioRingBytes() { return ringBytes; }
uint32_t virtualAudioUnderruns() { return underruns; }

// Counted before the checks, so failed calls are counted too. A rate below 1 fails, and every
// per-opening count is reset.
bool waveOutputOpen(int32_t frameRate) {
    openCalls.fetch_add(1);
    if (!available || frameRate < 1) return false;
    open = true;
    rate = frameRate;
    bytesPlayed = 0;
    totalBytes = 0;
    underruns = 0;
    bytesHeld = 0;
    deliveryClockReset(deliveryClock, frameRate);
    pulling = false;
    openedAt = platformClockNanoseconds();
    lostAt = -1;
    reportWritten = false;
    return true;
}

// The size is stored before the pointer, so a reader that sees the new ring also sees its size.
void waveOutputPlayLoop(const void* buffer, uint32_t bytes) {
    if (!open) return;
    ringBytes = bytes;
    ring = static_cast<const int16_t*>(buffer);
}

uint32_t waveOutputBytesPlayed() { return bytesPlayed.load(); }

// Without pulling, heard is played less held, with held capped at the bytes moved since the open.
// For example, with 4096 held but only 1000 moved, 1000 is subtracted.
uint32_t waveOutputBytesHeard() {
    if (pulling) {
        // Frames are 4 bytes; the product wraps with the played count.
        return static_cast<uint32_t>(deliveryClockFramesHeard(deliveryClock, platformClockNanoseconds()) * 4);
    }
    // Nothing is held beyond what the device has taken since it opened.
    const uint64_t held = bytesHeld.load();
    const uint64_t total = totalBytes.load();
    return bytesPlayed.load() - static_cast<uint32_t>(held < total ? held : total);
}

// The report goes out first, while open is still true; virtualAudioWriteReport writes nothing once
// it is false.
void waveOutputClose() {
    virtualAudioWriteReport();
    ring = nullptr;
    ringBytes = 0;
    open = false;
}

// Fails when not threaded, so the caller drives the mixing itself; it also fails with no entry, or
// while an earlier thread is still unjoined.
bool mixThreadStart(void (*entry)(void* context), void* context) {
    if (!threaded || !entry || mixer.joinable()) return false;
    mixer = std::thread(entry, context);
    return true;
}

void mixThreadJoin() {
    if (mixer.joinable()) mixer.join();
}
