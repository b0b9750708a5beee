// Writes the show's font, logo and glow into an asset folder and, when a
// second folder is given, PNG previews of them there.
#include <cstdio>
#include <string>
#include <vector>

#include "assetgen.h"
#include "output_file.h"
#include "png_writer.h"

namespace {

// Prints the Status message after "assetgen:" and returns false, so main can stop at the first
// asset it cannot write.
bool writeAsset(const std::string& path, const std::vector<unsigned char>& bytes) {
    const Status written = writeWholeFile(path.c_str(), bytes.data(), bytes.size());
    if (written) return true;
    std::fprintf(stderr, "assetgen: %s\n", written.message.c_str());
    return false;
}

// Enlarges a grey or RGB image by a whole factor onto a frame of pixels.
std::vector<uint32_t> enlarge(const std::vector<unsigned char>& bytes, int width, int height, int channels,
                              int factor) {
    // The output is (width × factor) by (height × factor) pixels. Each of those products is taken
    // in int before the cast.
    std::vector<uint32_t> out(static_cast<size_t>(width * factor) * static_cast<size_t>(height * factor));
    for (int y = 0; y < height * factor; ++y) {
        for (int x = 0; x < width * factor; ++x) {
            // Nearest neighbour: output (x, y) reads source (x / factor, y / factor). With factor
            // 2, output (5, 3) reads source (2, 1), at byte (1 × width + 2) × channels.
            const size_t i = (static_cast<size_t>(y / factor) * width + static_cast<size_t>(x / factor)) * channels;
            const uint32_t r = bytes[i];
            // A grey image repeats its one byte into all three channels, which gives 0x00RRGGBB.
            const uint32_t g = channels == 3 ? bytes[i + 1] : r;
            const uint32_t b = channels == 3 ? bytes[i + 2] : r;
            out[static_cast<size_t>(y) * width * factor + static_cast<size_t>(x)] = (r << 16) | (g << 8) | b;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: assetgen <asset folder> [<preview folder>]\n");
        return 2;
    }
    const std::string assets = argv[1];
    const std::vector<unsigned char> font = makeFontStrip();
    const std::vector<unsigned char> logo = makeLogoImage();
    const std::vector<unsigned char> glow = makeGlowSource();
    // The writes short-circuit, so assets written before a failure stay on disk.
    if (!writeAsset(assets + "/font.grey", font) || !writeAsset(assets + "/logo.grey", logo) ||
        !writeAsset(assets + "/glow.rgb", glow)) {
        return 1;
    }
    if (argc == 3) {
        const std::string docs = argv[2];
        // The 480×16 font is doubled to 960×32, the logo is kept at 282×91, and the 64×64 glow is
        // enlarged four times to 256×256. These sizes must match the ones passed to writeFramePng.
        const auto fontPicture = enlarge(font, 480, 16, 1, 2);
        const auto logoPicture = enlarge(logo, 282, 91, 1, 1);
        const auto glowPicture = enlarge(glow, 64, 64, 3, 4);
        if (!writeFramePng((docs + "/font.png").c_str(), fontPicture.data(), 960, 32) ||
            !writeFramePng((docs + "/logo.png").c_str(), logoPicture.data(), 282, 91) ||
            !writeFramePng((docs + "/glow.png").c_str(), glowPicture.data(), 256, 256)) {
            // One message covers whichever of the three previews failed.
            std::fprintf(stderr, "assetgen: cannot write previews into %s\n", docs.c_str());
            return 1;
        }
    }
    return 0;
}
