// libFuzzer target: the XM loader over arbitrary bytes, within the tools'
// limits (every layout) and within the show's, then a few hundred ticks of
// the sequencer over whatever the first accepted. What the show's limits
// accept, the tools' accept the same way.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/mixer.h"
#include "player/loader.h"
#include "player/sequencer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so a read one byte past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    moduleFree(moduleLoadBytes(bytes.data(), bytes.size(), nullptr, showSongLimits));
    Module* module = moduleLoadBytes(bytes.data(), bytes.size(), nullptr, anySongLimits);
    if (!module) return 0;
    mixerSetRate(44100);
    modulePlay(module);
    for (int i = 0; i < 600; ++i) moduleTick(module);
    moduleFree(module);
    return 0;
}
