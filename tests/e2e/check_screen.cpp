// Checks a screenshot of the running program against a frame of the same
// stretch of the show from lumen-capture: the picture lies where the
// placement rule puts it inside the program's window (or screen), everything
// else in that area is black, and the picture is the frame enlarged.
//
// The frame must come from the stretch where the picture is only the two
// bars and the shimmer band between them. The band's rows follow the song's
// clock, which the real program reads at a moment no capture frame shares,
// so they are checked by what cannot depend on that moment: every band row
// one grey across its whole width (and, at a whole factor, every picture
// pixel an even square). Every other row must equal the frame: exactly at a
// whole factor, within `smoothTolerance` for the smooth filter, against the
// frame enlarged here with a linear filter.
//
// A screenshot taken a little later may show the turning model, which no
// frame can match either. Given the box the model stays in (in frame
// pixels), places inside it that differ are reported and left out, and the
// rest is checked as above; at a whole factor every square is still checked
// for evenness everywhere.
//
// Usage: check_screen <screenshot.png> <frame.png> <area x> <area y>
//        <area width> <area height> <first band row> <last band row>
//        [<model box x> <y> <width> <height>]
// The area is the program's window in screenshot pixels; it may reach past
// the screenshot's edges, and only what lies on the screenshot is checked.
// Exit code 0 when everything holds, 1 when something does not (the first
// few faults are printed), 2 on bad input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "display/picture_placement.h"
#include "png_writer.h"

namespace {

// How far a smoothly scaled pixel may lie from the frame enlarged here: the
// graphics library's filter weighs with fewer bits than a double.
constexpr int smoothTolerance = 3;
constexpr int faultsShown = 5;

struct Picture {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Rect {
    int x, y, width, height;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

int channel(uint32_t colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xFF);
}

int largestChannelDifference(uint32_t a, uint32_t b) {
    int largest = 0;
    for (int shift : {0, 8, 16}) largest = std::max(largest, std::abs(channel(a, shift) - channel(b, shift)));
    return largest;
}

bool isGrey(uint32_t colour) {
    return channel(colour, 0) == channel(colour, 8) && channel(colour, 8) == channel(colour, 16);
}

struct Faults {
    bool shown;  // the first few are printed
    int count = 0;
    void report(const char* what, int x, int y, uint32_t seen, uint32_t expected) {
        if (count++ < faultsShown && shown) {
            std::printf("  %s at screen %d,%d: 0x%06X, expected 0x%06X\n", what, x, y, seen, expected);
        }
    }
};

// The frame as a linear filter samples it at screen pixel (x, y) of a
// picture scaled to `size`: the pixel's centre mapped back into the frame,
// the four nearest frame pixels weighed by their distance, the edges held.
uint32_t linearSample(const Picture& frame, const Rect& size, int x, int y) {
    const double fx = (x + 0.5) * frame.width / size.width - 0.5;
    const double fy = (y + 0.5) * frame.height / size.height - 0.5;
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const double ax = fx - x0;
    const double ay = fy - y0;
    auto pixel = [&](int px, int py) {
        return frame.at(std::clamp(px, 0, frame.width - 1), std::clamp(py, 0, frame.height - 1));
    };
    uint32_t result = 0;
    for (int shift : {0, 8, 16}) {
        const double top = channel(pixel(x0, y0), shift) * (1 - ax) + channel(pixel(x0 + 1, y0), shift) * ax;
        const double bottom =
            channel(pixel(x0, y0 + 1), shift) * (1 - ax) + channel(pixel(x0 + 1, y0 + 1), shift) * ax;
        const auto value = static_cast<uint32_t>(std::lround(top * (1 - ay) + bottom * ay));
        result |= value << shift;
    }
    return result;
}

// The frame pixels (first and last, along one direction) that a linear
// filter mixes into screen pixel `i` of a picture `screenSize` long.
void sourceSpan(int i, int frameSize, int screenSize, int* first, int* last) {
    const double f = (i + 0.5) * frameSize / screenSize - 0.5;
    *first = std::clamp(static_cast<int>(std::floor(f)), 0, frameSize - 1);
    *last = std::clamp(*first + 1, 0, frameSize - 1);
}

struct Check {
    const Picture& shot;
    const Picture& frame;
    Rect area;      // the program's window, in screenshot pixels
    Rect picture;   // where the picture must be, in screenshot pixels
    int factor;     // the whole factor, or 0 for the smooth filter
    int bandFirst;  // frame rows of the band
    int bandLast;
    Rect modelBox;  // in frame pixels; width 0: none given
    Faults faults;
    Faults modelFaults;  // inside the model's box

    bool inBand(int first, int last) const { return last >= bandFirst && first <= bandLast; }
    bool visible(int x, int y) const { return x >= 0 && y >= 0 && x < shot.width && y < shot.height; }

    void blackAround() {
        for (int y = area.y; y < area.y + area.height; ++y) {
            for (int x = area.x; x < area.x + area.width; ++x) {
                if (visible(x, y) && !picture.contains(x, y) && shot.at(x, y) != 0) {
                    faults.report("not black outside the picture", x, y, shot.at(x, y), 0);
                }
            }
        }
    }

    // At a whole factor, a cell is a factor x factor square that must be one
    // colour; for the smooth filter it is one screen pixel.
    uint32_t cellColour(int left, int top) {
        const uint32_t colour = shot.at(left, top);
        for (int y = top; y < top + factor; ++y) {
            for (int x = left; x < left + factor; ++x) {
                if (visible(x, y) && shot.at(x, y) != colour) {
                    faults.report("uneven pixel square", x, y, shot.at(x, y), colour);
                }
            }
        }
        return colour;
    }

    // Cells fed by band rows: one grey across the width; the others equal
    // to the frame (enlarged here for the smooth filter) within the tolerance.
    void picturePixels() {
        const int step = factor > 0 ? factor : 1;
        const int columns = picture.width / step;
        const int rows = picture.height / step;
        const int tolerance = factor > 0 ? 0 : smoothTolerance;
        int largest = 0;
        for (int cy = 0; cy < rows; ++cy) {
            int firstRow = cy;
            int lastRow = cy;
            if (factor == 0) sourceSpan(cy, frame.height, picture.height, &firstRow, &lastRow);
            const bool band = inBand(firstRow, lastRow);
            bool rowSeen = false;
            uint32_t rowColour = 0;
            for (int cx = 0; cx < columns; ++cx) {
                const int x = picture.x + cx * step;
                const int y = picture.y + cy * step;
                if (!visible(x, y)) continue;
                const uint32_t seen = factor > 0 ? cellColour(x, y) : shot.at(x, y);
                int firstColumn = cx;
                int lastColumn = cx;
                if (factor == 0) sourceSpan(cx, frame.width, picture.width, &firstColumn, &lastColumn);
                const bool inModelBox = modelBox.contains(firstColumn, firstRow) ||
                                        modelBox.contains(lastColumn, lastRow);
                Faults& bucket = inModelBox ? modelFaults : faults;
                if (band) {
                    // The reference grey comes from outside the model's box.
                    if (!rowSeen && !inModelBox) {
                        rowSeen = true;
                        rowColour = seen;
                        if (!isGrey(seen)) faults.report("band row not grey", x, y, seen, seen);
                    } else if (rowSeen && seen != rowColour) {
                        bucket.report("band row not one colour", x, y, seen, rowColour);
                    }
                    continue;
                }
                const uint32_t expected = factor > 0 ? frame.at(cx, cy) : linearSample(frame, picture, cx, cy);
                const int difference = largestChannelDifference(seen, expected);
                if (!inModelBox) largest = std::max(largest, difference);
                if (difference > tolerance) bucket.report("differs from the frame", x, y, seen, expected);
            }
        }
        if (factor == 0) {
            std::printf("  largest difference outside the band: %d (tolerance %d)\n", largest, smoothTolerance);
        }
    }
};

bool readNumber(const char* text, int* value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || parsed < -100000 || parsed > 100000) return false;
    *value = static_cast<int>(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int bandArguments = 9;
    constexpr int modelBoxArguments = 13;
    int numbers[10] = {};
    const int count = argc - 3;
    bool numbersRead = argc == bandArguments || argc == modelBoxArguments;
    for (int i = 0; numbersRead && i < count; ++i) numbersRead = readNumber(argv[3 + i], &numbers[i]);
    if (!numbersRead) {
        std::fprintf(stderr,
                     "usage: check_screen <screenshot.png> <frame.png> <area x> <area y> <area width> "
                     "<area height> <first band row> <last band row> [<model box x> <y> <width> <height>]\n");
        return 2;
    }
    Picture shot;
    Picture frame;
    if (!readFramePng(argv[1], shot.pixels, shot.width, shot.height) ||
        !readFramePng(argv[2], frame.pixels, frame.width, frame.height)) {
        std::fprintf(stderr, "check_screen: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    const Rect area{numbers[0], numbers[1], numbers[2], numbers[3]};
    const PicturePlacement placement = placePicture(area.width, area.height, frame.width, frame.height);
    if (placement.width == 0) {
        std::fprintf(stderr, "check_screen: no room for a picture in %dx%d\n", area.width, area.height);
        return 2;
    }
    Check check{shot,
                frame,
                area,
                Rect{area.x + placement.x, area.y + placement.y, placement.width, placement.height},
                placement.smooth ? 0 : placement.width / frame.width,
                numbers[4],
                numbers[5],
                Rect{numbers[6], numbers[7], numbers[8], numbers[9]},
                Faults{true},
                Faults{false}};
    std::printf("area %dx%d at %d,%d: picture %dx%d at %d,%d, %s\n", area.width, area.height, area.x, area.y,
                placement.width, placement.height, check.picture.x, check.picture.y,
                placement.smooth ? "smooth" : "whole factor");
    check.blackAround();
    check.picturePixels();
    if (check.modelFaults.count > 0) {
        std::printf("  the model has appeared: %d places in its box differ from the frame and are left out\n",
                    check.modelFaults.count);
    }
    if (check.faults.count > 0) {
        std::printf("FAIL: %d faults\n", check.faults.count);
        return 1;
    }
    std::printf("the picture is where the rule puts it, the frame enlarged, black around it\n");
    return 0;
}
