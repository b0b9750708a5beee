#include "wav_background.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace {

int16_t* chunkAt(WavBackground& background, uint64_t number) {
    return background.chunks.get() + (number % background.chunkCount) * background.chunkValues;
}

// The thread: writes each chunk handed over, in order, until the last.
void writeChunks(WavBackground* background) {
    std::unique_lock<std::mutex> guard(background->lock);
    for (;;) {
        background->changed.wait(guard, [background] {
            return background->written < background->handed || background->finishing;
        });
        if (background->written == background->handed) return;
        const uint64_t number = background->written;
        // The chunk stays the thread's until `written` passes it: the
        // producer fills only chunks not handed over.
        guard.unlock();
        const bool ok = wavAppend(*background->wav, chunkAt(*background, number), background->chunkValues);
        guard.lock();
        if (!ok) background->failed = true;
        ++background->written;
        background->changed.notify_all();
    }
}

// Hands the chunk being filled (full, or the last one) to the thread, and
// waits for a free chunk to fill next.
bool handOver(WavBackground& background) {
    std::unique_lock<std::mutex> guard(background.lock);
    ++background.handed;
    background.changed.notify_all();
    background.changed.wait(guard, [&background] {
        return background.handed - background.written < background.chunkCount || background.failed;
    });
    return !background.failed;
}

}  // namespace

void wavBackgroundStart(WavBackground& background, WavWriter& wav, size_t chunkValues, size_t chunkCount) {
    background.wav = &wav;
    background.chunkValues = chunkValues > 0 ? chunkValues : 1;
    background.chunkCount = chunkCount > 0 ? chunkCount : 1;
    // Not cleared: the pages are touched only as the sound fills them.
    background.chunks.reset(new (std::nothrow) int16_t[background.chunkValues * background.chunkCount]);
    background.filling = 0;
    background.handed = 0;
    background.written = 0;
    background.finishing = false;
    background.failed = false;
    background.threaded = false;
    if (!background.chunks) return;
    try {
        background.thread = std::thread(writeChunks, &background);
        background.threaded = true;
    } catch (const std::system_error&) {
        background.threaded = false;
    }
}

bool wavBackgroundAppend(WavBackground& background, const int16_t* values, size_t count) {
    if (!background.threaded) return wavAppend(*background.wav, values, count);
    while (count > 0) {
        const size_t room = background.chunkValues - background.filling;
        const size_t piece = count < room ? count : room;
        int16_t* place = chunkAt(background, background.handed) + background.filling;
        if (values != place) std::copy(values, values + piece, place);
        background.filling += piece;
        values += piece;
        count -= piece;
        if (background.filling == background.chunkValues) {
            background.filling = 0;
            if (!handOver(background)) return false;
        }
    }
    // Without taking the lock: a failure is seen at the next hand-over.
    return true;
}

int16_t* wavBackgroundRoom(WavBackground& background, size_t count) {
    if (!background.threaded || background.chunkValues - background.filling < count) return nullptr;
    return chunkAt(background, background.handed) + background.filling;
}

bool wavBackgroundFinish(WavBackground& background) {
    if (!background.threaded) return background.wav->error == 0;
    {
        std::lock_guard<std::mutex> guard(background.lock);
        background.finishing = true;
        background.changed.notify_all();
    }
    background.thread.join();
    background.threaded = false;
    // The part-filled last chunk, written here now that the thread is done.
    if (background.filling > 0 && !background.failed) {
        if (!wavAppend(*background.wav, chunkAt(background, background.handed), background.filling)) {
            background.failed = true;
        }
    }
    background.filling = 0;
    return !background.failed;
}
