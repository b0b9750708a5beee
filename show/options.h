#pragma once
#include <cstdint>

#include "display/display_platform.h"

// What the command line asks of the show. Of --window and --exclusive, the
// last one given counts.
struct ShowOptions {
    ScreenMode screenMode = ScreenMode::fullScreen;
};

// Reads the command line into `options`. Returns true when the show is to
// run; false when the program is to end at once with `*exitCode`: 0 after
// --help has printed the options to standard output, 2 after an unknown
// option or argument has been named on standard error.
bool readShowOptions(int argc, const char* const* argv, ShowOptions* options, int* exitCode);
