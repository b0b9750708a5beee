// Writes the show's model file: lumen_modelgen <output.3ds>
#include <cstdio>
#include <string>

#include "output_file.h"
#include "spikigbox_model.h"

// Exits with 2 on wrong usage and 1 when the write fails; writeWholeFile renames its temporary
// over the output only once complete, so an earlier file stays whole.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumen_modelgen <output.3ds>\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = buildSpikigbox();
    if (const Status written = writeWholeFile(argv[1], bytes.data(), bytes.size()); !written) {
        std::fprintf(stderr, "lumen_modelgen: %s\n", written.message.c_str());
        return 1;
    }
    return 0;
}
