#pragma once
#include <cstdint>

#include "audio/sound.h"

struct Module;

// The show's view of the music: start the embedded song, stop it, and ask
// for its order position, row and play time: those of the sound heard now.
class MusicPlayer {
public:
    bool start();
    void stop();
    int32_t getOrder() const;
    int32_t getRow() const;
    float getSeconds() const;

    Module* module = nullptr;

private:
    HeardPosition heard() const;
};

// The program's one music player.
extern MusicPlayer musicPlayer;
