#pragma once
#include <cstdint>

#include "audio/sound.h"

struct Module;
struct Replay;

// The show's sound: its rate and the buffer of its ring.
constexpr int32_t showRate = 44100;
constexpr int32_t showBufferMilliseconds = 100;

// The show's view of the music: start the embedded song, stop it, and ask
// for its order position, row and play time: those of the sound heard now.
class MusicPlayer {
public:
    // Registers the stream functions, opens the sound device and plays the
    // embedded song; nothing of it can fail in a way the show could act on.
    void start();
    void stop();
    // The order position, row and play time (as getSeconds gives it) in one
    // question: one reading of the device's clock answers all three.
    HeardPosition position() const;
    int32_t getOrder() const;
    int32_t getRow() const;
    float getSeconds() const;

    Module* module = nullptr;  // the song as loaded
    Replay* replay = nullptr;  // its play
    // How far past now the answers look, in nanoseconds: the show sets it
    // before each frame to the moment its picture will be seen.
    int64_t lookAheadNanoseconds = 0;

private:
    HeardPosition heard() const;
};
