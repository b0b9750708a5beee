#pragma once
#include <cstdint>

// The progress bars the tools draw on a terminal: `width` marks, '#' for the
// part done and '.' for the rest, in proportion to the whole. The bar fills
// once, at the end, whatever the length: it never starts again part-way.

// How many of `width` marks `done` of `total` fills: 0 before anything is
// done (or when the whole is unknown), `width` only when all of it is.
inline int progressMarks(int64_t done, int64_t total, int width) {
    if (total <= 0 || done <= 0 || width <= 0) return 0;
    if (done >= total) return width;
    // Done below total and width small: the product cannot overflow for any
    // length a tool counts (frames of sound, rows of a song).
    return static_cast<int>(done * width / total);
}

// Writes the bar into `bar`, which holds width + 1 characters.
inline void drawProgressBar(int64_t done, int64_t total, char* bar, int width) {
    const int marks = progressMarks(done, total, width);
    for (int i = 0; i < width; ++i) bar[i] = i < marks ? '#' : '.';
    bar[width < 0 ? 0 : width] = 0;
}
