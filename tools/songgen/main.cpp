// songgen: writes the show's song, assets/song.xm, from the composition in
// this folder. Usage: songgen <output.xm>
#include <cstdio>
#include <string>
#include <vector>

#include "composition.h"
#include "output_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: songgen <output.xm>\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = xm::write(composeSong());
    if (const Status written = writeWholeFile(argv[1], bytes.data(), bytes.size()); !written) {
        std::fprintf(stderr, "songgen: %s\n", written.message.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes\n", argv[1], bytes.size());
    return 0;
}
