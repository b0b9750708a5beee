/*
 * Routes the song loader's stream calls through one file-wide set of five callbacks, which
 * setStreamCallbacks installs whole or clears. streamOpen wraps the open callback's handle in a
 * heap Stream that the caller owns until streamClose frees it. Read, seek and tell pass that
 * handle on, and do nothing or return 0 for a null stream or a cleared set.
 */
#include "audio/stream.h"

#include <memory>
#include <new>

namespace {
StreamCallbacks streamCallbacks = {};
}  // namespace

const StreamCallbacks& registeredStreamCallbacks() { return streamCallbacks; }

void setStreamCallbacks(StreamOpenFunction open, StreamCloseFunction close, StreamReadFunction read,
                        StreamSeekFunction seek, StreamTellFunction tell) {
    if (open && close && read && seek && tell) {
        streamCallbacks = {open, close, read, seek, tell};
    } else {
        streamCallbacks = {};
    }
}

bool streamCallbacksRegistered() {
    const StreamCallbacks& c = streamCallbacks;
    return c.open && c.close && c.read && c.seek && c.tell;
}

Stream* streamOpen(const char* name) {
    // The set is all or nothing, but check the whole of it: a stream made
    // without the other four could never be read or closed.
    if (!streamCallbacksRegistered()) return nullptr;
    // The nothrow new turns a failed allocation into a null return instead of an exception, and
    // the unique_ptr deletes the Stream on the no-handle return below.
    std::unique_ptr<Stream> stream(new (std::nothrow) Stream{});
    if (!stream) return nullptr;
    stream->handle = streamCallbacks.open(name);
    if (!stream->handle) return nullptr;
    // The caller holds it until streamClose.
    return stream.release();
}

void streamClose(Stream* stream) {
    if (!stream) return;
    // The Stream is deleted even when the set was cleared after the open, which leaves the handle
    // unclosed.
    std::unique_ptr<Stream> owned(stream);
    if (streamCallbacks.close) streamCallbacks.close(owned->handle);
}

int32_t streamRead(void* destination, int32_t count, Stream* stream) {
    if (!stream || !streamCallbacks.read) return 0;
    return streamCallbacks.read(destination, count, stream->handle);
}

void streamSeek(Stream* stream, int32_t offset, uint8_t mode) {
    if (!stream || !streamCallbacks.seek) return;
    streamCallbacks.seek(stream->handle, offset, mode);
}

int32_t streamTell(Stream* stream) {
    if (!stream || !streamCallbacks.tell) return 0;
    return streamCallbacks.tell(stream->handle);
}
