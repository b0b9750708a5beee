// The audio report (LUMEN_AUDIO_STATS) at each way the show can end, on the
// virtual display and sound device: the song's end, Escape, closing the
// window, and a device lost mid-show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/memory_file.h"
#include "audio/music_player.h"
#include "audio/output_report.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "audio/wave_output.h"
#include "core/platform.h"
#include "display/display.h"
#include "player/replay.h"
#include "show/show.h"
#include "show_test_support.h"
#include "virtual_audio.h"
#include "virtual_display.h"

namespace {

// Each case fills a report by hand, adds its outages relative to the opening time, and compares
// the formatted line. Times print as seconds since opening with one decimal: a loss 42.06 s after
// opening reads "42.1 s", and 12.345 ms of gaps reads "12.3 ms". In the last case only the first
// four outages are listed with their times; the fifth, never back, shows only in the total "lost 5
// times in all".
TEST(OutputReport, LineNamesDriverUnderrunsGapsAndOutages) {
    constexpr int64_t second = nanosecondsPerSecond;
    // Opening at 5 s rather than 0 shows that the printed times are measured from the opening, not
    // from the clock's zero.
    const int64_t opened = 5 * second;
    struct Case {
        const char* driver;
        uint32_t underruns;
        uint32_t gaps;
        double milliseconds;
        // Outages: lost and back (0: not back) on the steady clock.
        std::vector<std::pair<int64_t, int64_t>> outages;
        const char* line;
    };
    const Case cases[] = {
        {"pulse", 0, 0, 0.0, {}, "lumen: audio driver pulse, 0 underruns, 0 device gaps (0.0 ms)"},
        {"dummy", 3, 2, 12.345, {}, "lumen: audio driver dummy, 3 underruns, 2 device gaps (12.3 ms)"},
        {"pulse", 0, 0, 0.0, {{opened + 42'060'000'000, 0}},
         "lumen: audio driver pulse, 0 underruns, 0 device gaps (0.0 ms), device lost at 42.1 s"},
        {"libpulse", 0, 1, 1203.0, {{opened + 12 * second, opened + 13'150'000'000}},
         "lumen: audio driver libpulse, 0 underruns, 1 device gaps (1203.0 ms), device lost at 12.0 s, back at 13.2 s"},
        {"libpulse", 0, 4, 4.0,
         {{opened + second, opened + 2 * second}, {opened + 3 * second, opened + 4 * second},
          {opened + 5 * second, opened + 6 * second}, {opened + 7 * second, opened + 8 * second},
          {opened + 9 * second, 0}},
         "lumen: audio driver libpulse, 0 underruns, 4 device gaps (4.0 ms), device lost at 1.0 s, back at 2.0 s, "
         "device lost at 3.0 s, back at 4.0 s, device lost at 5.0 s, back at 6.0 s, device lost at 7.0 s, back at "
         "8.0 s, lost 5 times in all"},
    };
    for (const Case& c : cases) {
        OutputReport report;
        report.driver = c.driver;
        report.underruns = c.underruns;
        report.deviceGaps = c.gaps;
        report.gapMilliseconds = c.milliseconds;
        // A back time of 0 marks a device that never returned, so that outage's line has no "back
        // at" part.
        for (const auto& [lost, back] : c.outages) outputReportAddOutage(report, opened, lost, back);
        char line[outputReportLineSize];
        outputReportLine(line, sizeof line, report);
        EXPECT_EQ(std::string(line), c.line);
    }
    // Cut short, but ended, when the room is too small.
    OutputReport report;
    report.driver = "pulse";
    outputReportAddOutage(report, opened, opened + second, 0);
    // Twelve bytes hold eleven characters and the terminator, so the expected text is the line's
    // first eleven characters.
    char small[12];
    outputReportLine(small, sizeof small, report);
    EXPECT_EQ(std::string(small), "lumen: audi");
}

// With LUMEN_AUDIO_STATS unset, nothing is written and the flag stays false, so a later call can
// still write. With it set, two calls print the line only once.
TEST(OutputReport, IsWrittenOnceAndOnlyWhenAskedFor) {
    OutputReport report;
    report.driver = "virtual";
    report.underruns = 1;
    std::atomic<bool> written{false};
    unsetenv("LUMEN_AUDIO_STATS");
    testing::internal::CaptureStderr();
    outputReportWriteOnce(written, report);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(written.load());

    setenv("LUMEN_AUDIO_STATS", "1", 1);
    testing::internal::CaptureStderr();
    outputReportWriteOnce(written, report);
    // The flag was set by the call before, so this call prints nothing.
    outputReportWriteOnce(written, report);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lumen: audio driver virtual, 1 underruns, 0 device gaps (0.0 ms)\n");
    // Unset again so that later tests in this process start without it.
    unsetenv("LUMEN_AUDIO_STATS");
}

// Each case runs in a child process that ends as the program does; its
// standard error must hold the report line once.
class AudioReportAtTheEnd : public ::testing::Test {
protected:
    // With this style each death test's child runs the test binary again up to that test, so it
    // starts from fresh process state.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // The show prepared with a small model, its music playing on the
    // virtual device, the display open.
    static void startShowing() {
        // Set before anything starts, so the report is written when the child ends.
        setenv("LUMEN_AUDIO_STATS", "1", 1);
        // The process id in the name keeps children running at the same time from sharing one
        // model file.
        const auto model = std::filesystem::temp_directory_path() /
                           ("lumen-audio-report-cube-" + std::to_string(getpid()) + ".3ds");
        const std::vector<unsigned char> bytes = cubeModelFile();
        std::ofstream(model, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        prepareShowWithModel(model.c_str());
        // The file is removed once the show has been prepared from it.
        std::filesystem::remove(model);
        virtualDisplayReset();
        virtualAudioSetAvailable(true);
        // Unthreaded, the mixing runs only when playSeconds asks for it, so the sound keeps step
        // with the virtual clock.
        virtualAudioSetThreaded(false);
        virtualProcess.clockNanoseconds = 0;
        // Exit code 3 tells a failed display apart from the exit code 0 the tests expect.
        if (!openDisplay("quorbel::lumen", 640, 480)) std::_Exit(3);
        musicPlayer.start();
    }
    static void playSeconds(double seconds) {
        // Four bytes per 16-bit stereo frame: 0.5 s is 22050 frames, or 88200 bytes, moved in 251
        // steps of 352 bytes.
        const auto bytes = static_cast<uint32_t>(seconds * 44100) * 4;
        for (uint32_t moved = 0; moved < bytes; moved += 4 * 88) {
            virtualAudioAdvance(4 * 88);
            // 88 frames at 44100 Hz last just under 2 ms, so the clock moves 2 ms per step.
            virtualProcess.clockNanoseconds += 2 * nanosecondsPerSecond / 1000;
            // Fills every block that is due at the device's played position, until none is left.
            while (soundFillDueBlock(waveOutputBytesPlayed())) {
            }
        }
    }
};

// A regular expression for EXPECT_EXIT, so the parentheses and the dot are escaped.
constexpr const char* healthyLine = "lumen: audio driver virtual, 0 underruns, 0 device gaps \\(0\\.0 ms\\)\n";

TEST_F(AudioReportAtTheEnd, EscapeAndClosingTheWindowWriteIt) {
    const ShowEvent endings[] = {{ShowEventKind::keyPressed, ShowKey::escape}, {ShowEventKind::closing}};
    for (const ShowEvent& ending : endings) {
        // Each ending runs in its own child, which must exit with code 0 and leave the healthy
        // line on standard error.
        EXPECT_EXIT(
            {
                startShowing();
                playSeconds(0.5);
                handleShowEvent(ending);
            },
            ::testing::ExitedWithCode(0), healthyLine)
            << "event " << static_cast<int>(ending.kind);
    }
}

TEST_F(AudioReportAtTheEnd, TheSongsEndWritesItOnceWhenTheDeviceCloses) {
    EXPECT_EXIT(
        {
            startShowing();
            setShowEndHandler(nullptr);
            playSeconds(0.5);
            musicPlayer.replay->orderPosition = 10;
            // Past the end the process ends too, and must not write it again.
            for (;;) {
                // Each pass plays 20 ms and shows one frame. The loop has no exit, so only the
                // process ending stops it.
                playSeconds(0.02);
                drawShowFrame();
                presentFrame(frameBuffer.pixels);
            }
        },
        ::testing::ExitedWithCode(0), std::string("^") + healthyLine + "$");
}

TEST_F(AudioReportAtTheEnd, ADeviceLostMidShowIsReportedWithTheTimeOfTheLoss) {
    // The clock is set to 42.3 s after opening at 0 before the loss, so the line gives that time.
    // There is no "back at", because the device never returns.
    EXPECT_EXIT(
        {
            startShowing();
            playSeconds(1.0);
            virtualProcess.clockNanoseconds = 42 * nanosecondsPerSecond + 300'000'000;
            virtualAudioLoseDevice();
            // The show plays on, silently, and is ended by the user.
            playSeconds(1.0);
            handleShowEvent({ShowEventKind::keyPressed, ShowKey::escape});
        },
        ::testing::ExitedWithCode(0), "device gaps \\(0\\.0 ms\\), device lost at 42\\.3 s\n");
}

}  // namespace
