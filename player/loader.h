#pragma once
#include <cstddef>
#include <cstdint>

#include "player/module.h"

// Loads a song from its bytes in memory; null when the song is refused. The
// bytes are only read during the call.
Module* moduleLoadBytes(const uint8_t* data, size_t size, SampleReader sampleReader);
// The same through the registered stream functions, read once into memory;
// null also when the stream cannot be opened.
Module* moduleLoad(const char* streamName, SampleReader sampleReader);
// Frees the Module with everything it owns, once the mixing thread is out.
bool moduleFree(Module* module);
// The same for a Sample that nothing else owns (one released from its slot).
void sampleFree(Sample* sample);

// Why the last moduleLoad returned null, in a sentence for the user; empty
// after a successful load.
const char* moduleLoadError();
