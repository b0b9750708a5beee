#pragma once
// Helpers shared by the player's tests: load a written song, play it tick by
// tick without a sound device.
#include <memory>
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
struct LoadedSong {
    std::vector<uint8_t> bytes;
    ModulePtr module;
};

// Loaded within the show's limits unless a test says otherwise.
inline LoadedSong loadSong(const xm::Song& song, const LoadLimits& limits = showSongLimits) {
    LoadedSong s;
    s.bytes = xm::write(song);
    s.module.reset(moduleLoadBytes(s.bytes.data(), s.bytes.size(), nullptr, limits));
    return s;
}

inline ModulePtr loadBytes(const std::vector<uint8_t>& bytes, const LoadLimits& limits = showSongLimits) {
    return ModulePtr(moduleLoadBytes(bytes.data(), bytes.size(), nullptr, limits));
}

// Plays without a device: ticks are counted at 44100 Hz, voices are absent.
inline void playOffline(Module* m) {
    mixerSetRate(44100);
    modulePlay(m);
}

inline void ticks(Module* m, int n) {
    for (int i = 0; i < n; ++i) moduleTick(m);
}
