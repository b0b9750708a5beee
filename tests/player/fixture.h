#pragma once
// Helpers shared by the player's tests: load a written song, play it tick by
// tick without a sound device.
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "player/loader.h"
#include "player/sequencer.h"
#include "render.h"
#include "xm_writer.h"

struct ModuleDeleter {
    void operator()(Module* m) const { moduleFree(m); }
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

// The bytes stay alive as long as the fixture: the loader reads them once.
// A refused song has no module and the loader's reason.
struct LoadedSong {
    std::vector<uint8_t> bytes;
    ModulePtr module;
    std::string refusal;
};

inline void takeLoaded(LoadedSong& s, Result<Module*> loaded) {
    s.module.reset(loaded.value);
    s.refusal = loaded.message;
}

// Loaded within the show's limits unless a test says otherwise.
inline LoadedSong loadSong(const xm::Song& song, const LoadLimits& limits = showSongLimits) {
    LoadedSong s;
    s.bytes = xm::write(song);
    takeLoaded(s, moduleLoadBytes(s.bytes.data(), s.bytes.size(), nullptr, limits));
    return s;
}

// The caller keeps the bytes.
inline LoadedSong loadBytes(const std::vector<uint8_t>& bytes, const LoadLimits& limits = showSongLimits) {
    LoadedSong s;
    takeLoaded(s, moduleLoadBytes(bytes.data(), bytes.size(), nullptr, limits));
    return s;
}

// Plays without a device: ticks are counted at 44100 Hz, voices are absent.
inline ReplayPtr playOffline(const Module* m) {
    ReplayPtr replay(replayCreate(m, 44100));
    modulePlay(replay.get());
    return replay;
}

inline void ticks(Replay* r, int n) {
    for (int i = 0; i < n; ++i) moduleTick(r);
}
