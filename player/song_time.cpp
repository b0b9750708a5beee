#include "player/song_time.h"

#include <memory>
#include <mutex>

#include "audio/voices.h"
#include "core/list.h"
#include "player/sequencer.h"

namespace {

// The order position and row the replay takes at its next row tick.
struct Position {
    int32_t order;
    int32_t row;
};

Position upcomingPosition(const Replay& replay) {
    const int32_t order = replay.nextOrder >= 0 ? replay.nextOrder : replay.orderPosition.load(std::memory_order_relaxed);
    if (replay.nextRow < 0) return {order, replay.row.load(std::memory_order_relaxed)};
    // As the row tick takes it: a row beyond the pattern's last is its first.
    const Module* song = replay.song;
    const int32_t index = order >= 0 && order < maxOrders ? song->orderTable[order] : song->patternCount;
    const int32_t rows = index < song->patternCount ? song->patterns[index].rowCount : 64;
    return {order, replay.nextRow >= rows ? 0 : replay.nextRow};
}

// The rows of one pass played so far. A pattern loop that jumps back forgets
// the rows it will repeat, so they count once per pass.
struct VisitedRows {
    uint8_t visited[maxOrders][maxRows] = {};

    // Marks the row the replay has just started; false when it was played
    // before, which ends the pass.
    bool visit(const Replay& replay, int32_t order, int32_t row) {
        if (visited[order][row]) return false;
        visited[order][row] = 1;
        if (replay.nextOrder == -1 && replay.nextRow >= 0 && replay.nextRow != row + 1) {
            const int32_t from = replay.nextRow < row ? replay.nextRow : row;
            const int32_t to = replay.nextRow < row ? row : replay.nextRow;
            for (int32_t r = from; r <= to && r < maxRows; ++r) visited[order][r] = 0;
        }
        return true;
    }
};

int64_t framesFor(double seconds, int32_t outputRate) { return static_cast<int64_t>(seconds * outputRate); }

// Ticks the replay without a sound until `reached` says it is there or the
// seek limit passes; under the mixing lock, the replay out of the list.
// Returns the frames the ticks took, or -1 when it never got there.
template <typename Reached>
int64_t tickSilentlyUntil(Replay* replay, Reached reached) {
    const bool drives = replay->drivesVoices;
    replay->drivesVoices = false;
    const int64_t limit = framesFor(longestSeekSeconds, replay->outputRate);
    int64_t frames = 0;
    while (!reached(*replay, frames) && frames < limit) {
        moduleTick(replay);
        frames += replay->samplesPerTick;
    }
    replay->drivesVoices = drives;
    return reached(*replay, frames) ? frames : -1;
}

// A new play, taken silently to where `reached` says, then listed to play on.
template <typename Reached>
bool playFrom(Replay* replay, Reached reached) {
    if (!moduleStop(replay)) return false;
    std::lock_guard<std::mutex> lock(mixLock());
    if (!replayReset(replay)) return false;
    const int64_t frames = tickSilentlyUntil(replay, reached);
    if (frames < 0 && !replayReset(replay)) return false;
    if (frames > 0) {
        replay->playSeconds.store(static_cast<float>(static_cast<double>(frames) / replay->outputRate),
                                  std::memory_order_relaxed);
    }
    listInsertTail(replay, &playingModules);
    replay->playing.store(1, std::memory_order_relaxed);
    return frames >= 0;
}

}  // namespace

SongDuration moduleDuration(const Module* song, int32_t outputRate, int64_t frameLimit,
                            const std::function<void(const RowStart&)>& onRow) {
    SongDuration duration;
    ReplayPtr replay(replayCreate(song, outputRate));
    if (!replay) return duration;
    replay->drivesVoices = false;
    if (!replayReset(replay.get())) return duration;
    auto visited = std::make_unique<VisitedRows>();
    int64_t frame = 0;
    while (frame < frameLimit) {
        const bool rowTick = replay->tick == 0;
        moduleTick(replay.get());
        const int64_t tickStart = frame;
        frame += replay->samplesPerTick;
        if (!rowTick) continue;
        const int32_t order = moduleGetOrder(replay.get()) & (maxOrders - 1);
        const int32_t row = moduleGetRow(replay.get()) & (maxRows - 1);
        if (!visited->visit(*replay, order, row)) {
            duration.frames = tickStart;
            duration.complete = true;
            return duration;
        }
        if (onRow) onRow({order, song->orderTable[order], row, tickStart});
    }
    duration.frames = frameLimit;
    return duration;
}

bool moduleSeekRow(Replay* replay, int32_t order, int32_t row) {
    return playFrom(replay, [order, row](const Replay& r, int64_t) {
        const Position next = upcomingPosition(r);
        return r.tick == 0 && next.order == order && next.row == row;
    });
}

bool moduleSeekTime(Replay* replay, double seconds) {
    if (!replay) return false;
    const int64_t target = framesFor(seconds, replay->outputRate);
    return playFrom(replay, [target](const Replay&, int64_t frames) { return frames >= target; });
}
