#include "audio/music_player.h"

#include "audio/memory_file.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "player/loader.h"
#include "player/sequencer.h"

void MusicPlayer::start() {
    setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    // Without a device the song is loaded but never advances: the show stays
    // in its first scene, silent.
    soundOpen(showRate, showBufferMilliseconds);
    module = moduleLoad(nullptr, nullptr).value;
    replay = replayCreate(module, mixerRate());
    modulePlay(replay);
}

void MusicPlayer::stop() {
    replayFree(replay);
    moduleFree(module);
    soundClose();
    replay = nullptr;
    module = nullptr;
}

// The show draws what is heard: the position of the sound the device plays
// aloud now, from the mixing thread's record of each block. The song itself
// is mixed about a ring's length ahead of that. Without a sound device nothing
// moves the song, and its own position is the answer.
HeardPosition MusicPlayer::heard() const {
    HeardPosition position;
    if (replay == nullptr) return position;
    if (!soundHeardPosition(replay, position, lookAheadNanoseconds)) {
        position.order = moduleGetOrder(replay);
        position.row = moduleGetRow(replay);
        position.seconds = replay->playSeconds.load(std::memory_order_relaxed);
    }
    return position;
}

int32_t MusicPlayer::getOrder() const { return heard().order; }

int32_t MusicPlayer::getRow() const { return heard().row; }

HeardPosition MusicPlayer::position() const {
    HeardPosition position = heard();
    // Whole milliseconds, as the sequencer counts its play time.
    const auto milliseconds = static_cast<uint32_t>(static_cast<int32_t>(position.seconds * 1000.0f));
    position.seconds = static_cast<float>(milliseconds) * 0.001f;
    return position;
}

float MusicPlayer::getSeconds() const { return position().seconds; }
