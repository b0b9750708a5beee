// The program's command line: what runs the show, what ends at once and
// with which exit code, and what is printed where.
#include "show/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ShowOptions, EachCommandLineRunsOrEndsWithItsCode) {
    struct Case {
        std::vector<const char*> arguments;  // after the program's name
        bool runs;
        int exitCode;  // when it does not run
        ScreenMode mode;  // when it runs
        const char* printed;  // part of what goes to stdout (runs: nothing)
        const char* complaint;  // part of what goes to stderr (or "")
    };
    const Case cases[] = {
        {{}, true, 0, ScreenMode::fullScreen, "", ""},
        {{"--window"}, true, 0, ScreenMode::window, "", ""},
        {{"--window", "--window"}, true, 0, ScreenMode::window, "", ""},
        {{"--exclusive"}, true, 0, ScreenMode::exclusive, "", ""},
        {{"--window", "--exclusive"}, true, 0, ScreenMode::exclusive, "", ""},
        {{"--exclusive", "--window"}, true, 0, ScreenMode::window, "", ""},
        {{"--help"}, false, 0, ScreenMode::fullScreen, "--exclusive", ""},
        {{"--help"}, false, 0, ScreenMode::fullScreen, "--window", ""},
        {{"-h"}, false, 0, ScreenMode::fullScreen, "F11 or Alt+Enter", ""},
        {{"--window", "--help"}, false, 0, ScreenMode::fullScreen, "usage: lumen", ""},
        {{"--fullscreen"}, false, 2, ScreenMode::fullScreen, "", "unknown option \"--fullscreen\""},
        {{"-window"}, false, 2, ScreenMode::fullScreen, "", "unknown option \"-window\""},
        {{"--window", "extra"}, false, 2, ScreenMode::fullScreen, "", "unknown option \"extra\""},
        {{""}, false, 2, ScreenMode::fullScreen, "", "lumen --help lists the options"},
        // The first bad word ends the reading: --help after it is not obeyed.
        {{"--bogus", "--help"}, false, 2, ScreenMode::fullScreen, "", "\"--bogus\""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"lumen"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string line;
        for (const char* argument : argv) line += std::string(" ") + argument;
        SCOPED_TRACE(line);

        ShowOptions options;
        int exitCode = -1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool runs = readShowOptions(static_cast<int>(argv.size()), argv.data(), &options, &exitCode);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(runs, c.runs);
        if (c.runs) {
            EXPECT_EQ(options.screenMode, c.mode);
            EXPECT_EQ(out + err, "");
        } else {
            EXPECT_EQ(exitCode, c.exitCode);
        }
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_NE(err.find(c.complaint), std::string::npos) << err;
        if (!c.runs) {
            EXPECT_EQ(c.exitCode == 0 ? err : out, "") << "help goes to stdout, complaints to stderr";
        }
    }
}

}  // namespace
