#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "player/channel.h"
#include "player/module.h"

// One play of a loaded song at one output rate: everything that changes
// while the song plays. The song itself (Module) is only read, so any number
// of replays can be made from one song, one after another or side by side,
// and each starts from what the file holds.

struct Replay;

using TickHandler = void (*)(Replay*);

struct Replay {
    Replay* next;
    Replay* prev;
    const Module* song;
    std::unique_ptr<Channel[]> channels;  // while playing
    // The finetune of every sample slot as this play has it: the song's at
    // the start of each play, changed by the set-finetune effect for the rest
    // of the play (also across the song's restart). instrumentCount x
    // maxSamplesPerInstrument, slot after slot of each instrument.
    std::unique_ptr<int8_t[]> finetunes;
    int32_t outputRate;  // frames per second the ticks are counted in
    int32_t samplesToNextTick;
    int32_t samplesPerTick;
    int32_t globalVolume;
    uint8_t globalVolumeSlideMemory;
    std::atomic<uint8_t> playing;
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    // Read by the main thread while the mixing thread advances them.
    std::atomic<int32_t> row;
    std::atomic<int32_t> orderPosition;
    int32_t patternDelayTicks;
    int32_t nextRow;
    int32_t nextOrder;
    std::atomic<float> playSeconds;
    TickHandler tickHandler;
    // False for a replay that only counts the song's time (its length, a
    // seek): its ticks give the mixer's voices nothing.
    bool drivesVoices;
};

// A replay of `song` counted at `outputRate` frames per second, idle until
// modulePlay; null for no song or out of memory. The song must outlive it.
Replay* replayCreate(const Module* song, int32_t outputRate);
// Stops the replay and frees it, once the mixing thread is out.
void replayFree(Replay* replay);
// Frees the replay it holds, for a replay that lives as long as a scope.
struct ReplayDeleter {
    void operator()(Replay* replay) const { replayFree(replay); }
};
using ReplayPtr = std::unique_ptr<Replay, ReplayDeleter>;
// Counts the replay's ticks at another output rate from its next tick on
// (the sound device opened at a rate of its own).
void replaySetOutputRate(Replay* replay, int32_t outputRate);
