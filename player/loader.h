#pragma once
#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "player/module.h"

// Versions of the XM format, as a file's header gives them (major in the high
// byte). 1.02 and 1.03 store every instrument's header before the patterns
// and all the sample data after them; 1.02 also gives a pattern's row count
// in one byte.
namespace XmVersion {
constexpr uint16_t oldest = 0x0102;
constexpr uint16_t rowCountInAWord = 0x0103;
constexpr uint16_t current = 0x0104;
}  // namespace XmVersion

// What a loader accepts beyond the checks every file gets: the caller's
// choice, by what it plays.
struct LoadLimits {
    uint16_t oldestVersion;        // older files are refused
    int32_t samplesPerInstrument;  // up to maxSamplesPerInstrument
};
// The show plays only its own song, written in the current layout with at
// most 16 samples an instrument: anything else is refused, so a song that
// the show's player was not made for never plays in the show.
constexpr LoadLimits showSongLimits{XmVersion::current, 16};
// The tools play the songs people have: the older layouts too, and as many
// samples an instrument as trackers store.
constexpr LoadLimits anySongLimits{XmVersion::oldest, maxSamplesPerInstrument};

// Loads a song from its bytes in memory within `limits`: the new Module, which
// the caller frees with moduleFree, or why the song is refused, in a
// sentence for the user. The bytes are only read during the call.
Result<Module*> moduleLoadBytes(const uint8_t* data, size_t size, SampleReader sampleReader,
                                const LoadLimits& limits);
// The show's song through the registered stream functions, read once into
// memory, within showSongLimits; refused also when the stream cannot be
// opened.
Result<Module*> moduleLoad(const char* streamName, SampleReader sampleReader);
// Frees the Module with everything it owns, once the mixing thread is out.
// Every replay made from it is freed first.
bool moduleFree(Module* module);
// The same for a Sample that nothing else owns (one released from its slot).
void sampleFree(Sample* sample);
