#include "show/show.h"

#include <memory>
#include <new>

#include "audio/music_player.h"
#include "core/platform.h"
#include "display/display.h"
#include "raster/blit.h"
#include "raster/pixel_ops.h"
#include "raster/play_clock.h"
#include "scene3d/mesh.h"
#include "scene3d/particles.h"
#include "show/schedule.h"

FrameBuffer frameBuffer;
ParticleField particleField;
GlowSprite glowSprite;
ShowState showState;
MusicPlayer musicPlayer;

namespace {

constexpr int32_t lastOpeningOrder = 5;  // 0 to 5 open the show, 6 to 9 close it
constexpr int32_t lastScheduledOrder = 9;

std::unique_ptr<MeshSet> meshSet;
bool finished = false;

void endProcess() {
    closeDisplay();
    platformExitProcess(0);
}

ShowEndHandler endHandler = endProcess;

FramePosition framePosition(const HeardPosition& heard) {
    return FramePosition{heard.order, heard.row, heard.seconds};
}

// The band reads the play time of the sound heard afresh for every row: the
// sound moves on while the frame is drawn, and the band shows it.
float heardSeconds(const void* music) {
    return static_cast<const MusicPlayer*>(music)->getSeconds();
}

Mesh* model() {
    return meshSet != nullptr && meshSet->meshCount() > 0 ? meshSet->meshes[0].get() : nullptr;
}

}  // namespace

MeshSet* showMeshes() {
    return meshSet.get();
}

void prepareShowWithModel(const char* modelPath) {
    clearFrame(frameBuffer.pixels, 0, 0, 0);
    particleField.scatter();
    // Built once by the program; a tool preparing the show again starts afresh.
    meshSet.reset(new (std::nothrow) MeshSet());
    if (meshSet == nullptr) {
        platformShowMessage("out of memory", "multimedia error");
        platformExitProcess(1);
    }
    // A missing file tells the user and ends here, before the display
    // changes; a damaged one is named, and the show goes on without it.
    loadModelOrExit(*meshSet, modelPath);
    unpackGlowSprite(glowSprite.pixels);
    meshSet->addMaterial(10, 100, 200, 128, FilledGlow);
    if (Mesh* first = model()) {
        first->centreX = 320.0f;
        first->centreY = 240.0f;
        first->assignMaterial(&meshSet->materials[0]);
    }
}

void prepareShow() {
    prepareShowWithModel(showModelFileName);
}

void startShow() {
    musicPlayer.start();
}

void drawShowFrame() {
    // After the stop the player is neither stopped again nor asked anything:
    // it would answer order position 0 and the show would begin anew.
    if (finished || meshSet == nullptr) return;

    // The picture drawn now is seen from the next flip on: it shows the sound
    // heard in the middle of that time, the song's end included.
    musicPlayer.lookAheadNanoseconds = displayNextFrameMidpointDelay();
    showState.position = framePosition(musicPlayer.position());
    const int32_t order = showState.position.order;
    if (order < 0 || order > lastScheduledOrder) {
        musicPlayer.stop();
        finished = true;
        endHandler();
        return;
    }

    Mesh* first = model();
    if (first != nullptr) first->distance = 20.0f;

    // The opening stage lays its own black background: the clear is needed
    // only when the closing stage draws alone.
    const PlayClock bandClock{heardSeconds, &musicPlayer};
    if (order <= lastOpeningOrder) {
        drawOpeningStage(showState, *meshSet, frameBuffer, glowSprite, particleField, bandClock);
    } else {
        clearFrame(frameBuffer.pixels, 0, 0, 0);
        drawClosingStage(showState, *meshSet, frameBuffer, glowSprite, particleField, bandClock);
    }
}

bool showFinished() {
    return finished;
}

void setShowEndHandler(ShowEndHandler handler) {
    endHandler = handler != nullptr ? handler : endProcess;
}

void rewindShow() {
    showState = ShowState{};
    finished = false;
    if (Mesh* first = model()) {
        first->centreX = 320.0f;
        first->centreY = 240.0f;
        first->distance = 20.0f;
    }
}
