#pragma once
#include "core/frame_buffer.h"

// The name of the show's window, which window managers and the tests find it by.
constexpr const char* showWindowName = "quorbel::lumen";

// The show's model file, looked for in the working folder, then beside the
// program (loadModelOrExit, scene3d/mesh.h).
constexpr const char* showModelFileName = "spikigbox.3ds";

// The program-wide picture, all black at start.
extern FrameBuffer frameBuffer;

// The show's three steps, run by the entry: before the display opens, right
// after it has opened, and once per turn of the frame loop.
void prepareShow();
void startShow();
void drawShowFrame();

// --- For the tools and tests that drive the show without the entry. ---

struct ShowState;
class MeshSet;
class MusicPlayer;
class ParticleField;
struct GlowSprite;

// The show's objects, set up by prepareShow.
extern ShowState showState;
extern ParticleField particleField;
extern GlowSprite glowSprite;
// The show's music: the embedded song and the sound device it plays on.
extern MusicPlayer musicPlayer;
MeshSet* showMeshes();  // null before prepareShow

// prepareShow with the model read from `modelPath` instead of the show's
// own "spikigbox.3ds".
void prepareShowWithModel(const char* modelPath);

// True once the song has left its last scheduled order position and the
// music has been stopped; drawShowFrame draws nothing more from then on.
bool showFinished();

// What happens once the music has been stopped at the song's end. By default
// the display is released (the desktop comes back) and the process ends with
// exit code 0. A handler that returns leaves the caller's loop running, with
// drawShowFrame doing nothing. Null restores the default.
using ShowEndHandler = void (*)();
void setShowEndHandler(ShowEndHandler handler);

// Puts the schedule back to its first frame: start values, model centred, not
// finished. The music is not touched.
void rewindShow();
