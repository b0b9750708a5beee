#include "audio/driven_output.h"

#include "audio/sound.h"
#include "audio/voices.h"

namespace {

// Hands `sink` the device's frames from `from` up to `to`, in the stretches
// that lie one after the other in the ring.
void handOnPlayed(uint64_t from, uint64_t to, PlayedFramesSink sink, void* context) {
    const int16_t* sound = soundRing();
    const int32_t ringFrames = soundGeometry().ringFrames;
    if (sink == nullptr || sound == nullptr || ringFrames <= 0) return;
    const uint64_t ring = static_cast<uint64_t>(ringFrames);
    while (from < to) {
        const uint64_t slot = from % ring;
        const uint64_t stretch = to - from < ring - slot ? to - from : ring - slot;
        sink(sound + 2 * slot, static_cast<int32_t>(stretch), context);
        from += stretch;
    }
}

}  // namespace

void drivenOutputPlay(uint64_t& framesPlayed, uint64_t target, PlayedFramesSink sink, void* context) {
    // The rate the mixer was last set to is the device's.
    uint64_t piece = static_cast<uint64_t>(mixerRate()) * mixingThreadRestMilliseconds / 1000;
    if (piece < 1) piece = 1;
    while (framesPlayed < target) {
        const uint64_t next = target - framesPlayed < piece ? target : framesPlayed + piece;
        handOnPlayed(framesPlayed, next, sink, context);
        framesPlayed = next;
        const auto bytes = static_cast<uint32_t>(next * 4);  // the device's 32-bit counter
        drivenOutputSetBytesPlayed(bytes);
        while (soundFillDueBlock(bytes)) {
        }
    }
}
