#pragma once
#include <cstdint>

#include "core/frame_buffer.h"

class MeshSet;
class ParticleField;
struct GlowSprite;
struct PlayClock;

// The song's position for one frame: the order position, row and play time
// (whole milliseconds) of the sound heard while the frame is seen. The frame
// step takes it once, before anything is drawn, and every stage reads it, so
// that no frame mixes two positions of a song that moves on while it is drawn.
struct FramePosition {
    int32_t order = 0;
    int32_t row = 0;        // 0 to 255: a pattern has at most 256 rows
    float seconds = 0.0f;
};

// The values the schedule changes from frame to frame, and the song's
// position, which the frame step sets at the start of every frame.
struct ShowState {
    int32_t barHalfHeight = 0;  // the bars stand at rows 240 - b and 240 + b
    uint8_t titleAlpha = 0;
    uint8_t textFade = 0;       // opacity of the timed words
    uint8_t faceAlpha = 0;      // opacity of the model's faces
    uint8_t glowSize = 1;       // edge of the glow sprite at each face, in pixels
    uint8_t logoAlpha = 255;
    FramePosition position;
};

// One timed word of the order positions 2, 3 and 4: drawn on the rows
// firstRow..lastRow, at full opacity from firstRow on, fading afterwards.
struct WordSlot {
    int32_t firstRow;
    int32_t lastRow;
    int32_t y;
    const char* words[3];  // for order positions 2, 3 and 4
    int32_t x[3];          // right-aligned: x + 12 * length = 635
};

constexpr int32_t wordSlotCount = 9;
extern const WordSlot wordSlots[wordSlotCount];

// Rows on which the model moves closer (from order position 2 on).
constexpr int32_t cameraPulseRowCount = 16;
extern const int32_t cameraPulseRows[cameraPulseRowCount];

extern const char* const titleText;
extern const char* const creditCodeText;
extern const char* const creditGraphicsText;

// The stages draw from state.position. The shimmering band alone reads the
// play time afresh, from `bandClock`, once per row (raster/play_clock.h).

// Order positions 0 to 5: bars, band, title, the turning model and the words.
// It writes every pixel of the frame as if drawing over a cleared one: its
// bars and band are laid down row by row together with the black around
// them, so the frame step clears no frame for it.
void drawOpeningStage(ShowState& state, MeshSet& meshes, FrameBuffer& frame, const GlowSprite& glow,
                      ParticleField& particles, const PlayClock& bandClock);

// Order positions 6 to 9: the particle cloud between the bars, the credits,
// the logo, then everything closing down.
void drawClosingStage(ShowState& state, MeshSet& meshes, FrameBuffer& frame, const GlowSprite& glow,
                      ParticleField& particles, const PlayClock& bandClock);
