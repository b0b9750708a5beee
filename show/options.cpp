/*
 * Reads the command line into ShowOptions: each argument must match an option exactly, the last of
 * --window and --exclusive given wins, and --help, -h or any unknown argument stops the reading
 * and sets the exit code for the caller to return at once.
 */
#include "show/options.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int exitAfterHelp = 0;
// Kept apart from the 1 that main returns when the display cannot be opened.
constexpr int exitAfterBadOption = 2;

constexpr const char* usage =
    "usage: lumen [--window | --exclusive]\n"
    "Plays the invitation: its song and its pictures, full screen.\n"
    "\n"
    "  --window     show it in a window that can be resized, at twice its size\n"
    "               (1280x960) or the largest whole size the desktop has room for\n"
    "  --exclusive  switch the screen to 640x480 while the show has it (Windows);\n"
    "               where that cannot be done, full screen as without options\n"
    "  --help       show this text\n"
    "\n"
    "F11 or Alt+Enter switches between the whole screen and a window.\n"
    "Escape, or closing the window, ends the show.\n";

}  // namespace

// True means the show should play; screenMode keeps its earlier value unless an option sets it.
bool readShowOptions(int argc, const char* const* argv, ShowOptions* options, int* exitCode) {
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--window") == 0) {
            options->screenMode = ScreenMode::window;
        } else if (std::strcmp(option, "--exclusive") == 0) {
            options->screenMode = ScreenMode::exclusive;
        } else if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
            std::fputs(usage, stdout);
            std::fflush(stdout);
            *exitCode = exitAfterHelp;
            return false;
        } else {
            // Reading stops at the first unknown argument, so any arguments after it are never
            // looked at.
            std::fprintf(stderr, "lumen: unknown option \"%s\" (lumen --help lists the options)\n", option);
            *exitCode = exitAfterBadOption;
            return false;
        }
    }
    return true;
}
