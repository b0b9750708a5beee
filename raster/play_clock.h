#pragma once

// Where the shimmering band reads the song's play time, in seconds. It is
// asked once per row: the song moves on while a frame is drawn, and the band
// shows that. The raster layer knows nothing of the music; whoever draws hands
// it the function and what it reads from.
struct PlayClock {
    float (*seconds)(const void* source);
    const void* source;
};

inline float playClockSeconds(const PlayClock& clock) {
    return clock.seconds(clock.source);
}

// A clock that stands still at `*seconds` (tests, pictures of one moment).
inline float heldSeconds(const void* seconds) {
    return *static_cast<const float*>(seconds);
}

inline PlayClock heldPlayClock(const float* seconds) {
    return PlayClock{heldSeconds, seconds};
}
