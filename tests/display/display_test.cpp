/*
 * Drives the display layer against a virtual display and a virtual process that count each
 * platform call, so a test can check what opening, presenting a frame and handling window events
 * did. The fixture resets the session and the virtual platform before each test and fills a frame
 * with a fixed varying pattern; tests that loop call SetUp again so each pass starts clean.
 * presentFrame is expected to give 1 for a frame that was drawn or skipped while inactive and 0
 * when nothing could be drawn. The death tests check that Escape and closing release the display
 * and silence the sound before exiting with code 0.
 */
#include "display/display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/frame_buffer.h"
#include "virtual_display.h"

namespace {

// Reports, as the process ends, whether the display had been released and
// whether the sound had been stopped before that.
void reportOnExit(int code) {
    // Sound counts as silenced first only when there was exactly one silence and closesAtSilence
    // is 0, meaning no close had happened by then; SetUp starts it at -1 so a missing silence
    // fails too.
    const bool silencedFirst = virtualProcess.silences == 1 && virtualProcess.closesAtSilence == 0;
    // Written to stderr, which is the stream EXPECT_EXIT matches its pattern against in the death
    // tests.
    std::fprintf(stderr, "exit %d after %d close(s), display %s, sound %s\n", code, virtualDisplay.closes,
                 displaySession.open ? "open" : "released", silencedFirst ? "silenced first" : "not silenced first");
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        displaySession = DisplaySession{};
        virtualDisplayReset();
        // Sleeps are counted, not performed; lastSleepMilliseconds starts at 99 so a later 0 or 1
        // proves that sleep was really asked for.
        virtualProcess.realSleep = false;
        virtualProcess.sleeps = 0;
        virtualProcess.lastSleepMilliseconds = 99;
        virtualProcess.exitHook = reportOnExit;
        virtualProcess.silences = 0;
        virtualProcess.closesAtSilence = -1;
        frame.resize(framePixelCount);
        for (int32_t i = 0; i < framePixelCount; ++i) {
            const uint32_t n = static_cast<uint32_t>(i);
            // The product masked to 24 bits changes from pixel to pixel, so a pixel written to the
            // wrong place breaks the row comparison; the top byte stays 0.
            frame[i] = (n * 2654435761u) & 0x00FFFFFF;
        }
    }

    // The tests below expect this to open a 640 by 480 surface.
    bool open() { return openDisplay("quorbel::lumen", frameWidth, frameHeight); }

    std::vector<uint32_t> frame;
};

TEST_F(DisplayTest, OpensWithTheNameAndSizeAskedFor) {
    ASSERT_TRUE(open());
    EXPECT_EQ(virtualDisplay.windowName, "quorbel::lumen");
    EXPECT_EQ(virtualDisplay.width, 640);
    EXPECT_EQ(virtualDisplay.height, 480);
    EXPECT_EQ(virtualDisplay.mode, ScreenMode::fullScreen) << "full screen unless a window is asked for";
    EXPECT_EQ(displaySession.active, 0) << "inactive until the window says otherwise";

    // Resets the session and virtual display so the second open starts from nothing.
    SetUp();
    ASSERT_TRUE(openDisplay("quorbel::lumen", frameWidth, frameHeight, ScreenMode::window));
    EXPECT_EQ(virtualDisplay.mode, ScreenMode::window);
}

TEST_F(DisplayTest, OpeningFailsWhenThePlatformFailsOrTheLayoutIsUnknown) {
    // Each layout here is one openDisplay refuses, leaving the session closed.
    const PixelLayout unknown[] = {
        {15, 0x7C00, 0x3E0, 0x1F},
        {8, 0, 0, 0},
        {16, 0x7E0, 0xF800, 0x1F},
    };
    for (const PixelLayout& layout : unknown) {
        SetUp();
        virtualDisplay.layout = layout;
        EXPECT_FALSE(open()) << layout.bitCount << " bits";
        EXPECT_FALSE(displaySession.open);
    }
    SetUp();
    virtualDisplay.openFails = true;
    EXPECT_FALSE(open());
    EXPECT_EQ(virtualDisplay.closes, 0) << "a failed opening leaves what it did in place";
}

// Every layout, on a surface whose rows are just the picture's (converted as
// one long row) and on one whose rows are longer: each row holds the
// converted pixels and the bytes past them stay as they were.
TEST_F(DisplayTest, PresentsInEveryLayoutAndLeavesThePitchPaddingAlone) {
    for (const int32_t padding : {0, 37}) {
        // The expected row is built with the same converter the table gives, so this checks row
        // placement and stepping by the pitch, not the conversion itself.
        for (const PixelConverterEntry& entry : pixelConverterTable) {
            SCOPED_TRACE(::testing::Message() << entry.name << ", padding " << padding);
            SetUp();
            virtualDisplay.layout = {entry.bitCount, entry.redMask, entry.greenMask, entry.blueMask, entry.alphaMask};
            const int32_t rowBytes = frameWidth * static_cast<int32_t>(entry.bytesPerPixel);
            // With padding 37 each row starts 37 bytes after the previous row's pixels end, so
            // stepping by the row size instead of the pitch, or writing past the pixels, shows up.
            virtualDisplay.pitch = rowBytes + padding;
            ASSERT_TRUE(open());

            EXPECT_EQ(presentFrame(frame.data()), 1);
            ASSERT_EQ(virtualDisplay.flips, 1);
            EXPECT_EQ(virtualDisplay.unlocks, 1);
            // An active frame that flipped asks for a sleep of 0 ms.
            EXPECT_EQ(virtualProcess.lastSleepMilliseconds, 0u);

            std::vector<uint8_t> expectedRow(rowBytes);
            const std::vector<uint8_t>& shown = virtualDisplay.frontBuffer;
            for (int32_t y = 0; y < frameHeight; ++y) {
                entry.converter(frame.data() + y * frameWidth, expectedRow.data(), frameWidth);
                const uint8_t* row = shown.data() + static_cast<size_t>(y) * virtualDisplay.pitch;
                ASSERT_TRUE(std::equal(expectedRow.begin(), expectedRow.end(), row)) << "row " << y;
                for (int32_t x = rowBytes; x < virtualDisplay.pitch; ++x) {
                    // The virtual surfaces start filled with 0xCD, so a byte still 0xCD was never
                    // written.
                    ASSERT_EQ(row[x], 0xCD) << "row " << y << " byte " << x;
                }
            }
        }
    }
}

TEST_F(DisplayTest, InactiveFramesPumpMessagesButTouchNoSurface) {
    // The window stays inactive after opening, so frames only pump messages and ask for a 1 ms
    // sleep.
    virtualDisplay.activateOnOpen = false;
    ASSERT_TRUE(open());

    EXPECT_EQ(presentFrame(frame.data()), 1);
    EXPECT_EQ(presentFrame(frame.data()), 1);
    EXPECT_EQ(virtualDisplay.pumps, 2);
    EXPECT_EQ(virtualDisplay.restores + virtualDisplay.locks + virtualDisplay.flips, 0);
    EXPECT_EQ(virtualProcess.lastSleepMilliseconds, 1u);
    EXPECT_EQ(virtualDisplay.frontBuffer[0], 0xCD);

    // Activation arrives through the pump and takes effect in the same frame;
    // going to the background stops drawing again.
    virtualDisplayQueueEvent({ShowEventKind::activated});
    // The queued activation is handled by this frame's pump before it decides whether to draw, so
    // the same frame flips.
    EXPECT_EQ(presentFrame(frame.data()), 1);
    EXPECT_EQ(virtualDisplay.flips, 1);
    virtualDisplayQueueEvent({ShowEventKind::deactivated});
    EXPECT_EQ(presentFrame(frame.data()), 1);
    EXPECT_EQ(virtualDisplay.flips, 1);
    // One pump per presentFrame call: four calls, four pumps, whether or not the frame drew.
    EXPECT_EQ(virtualDisplay.pumps, 4);
}

TEST_F(DisplayTest, AFailedLockLosesOneFrameAndTheNextTriesAgain) {
    ASSERT_TRUE(open());
    virtualDisplay.failingLocks = 1;

    // The failed lock makes presentFrame return 0 with no unlock, flip or sleep.
    EXPECT_EQ(presentFrame(frame.data()), 0);
    EXPECT_EQ(virtualDisplay.unlocks + virtualDisplay.flips, 0);
    EXPECT_EQ(virtualProcess.sleeps, 0u) << "no sleep after a failed lock";

    EXPECT_EQ(presentFrame(frame.data()), 1);
    // Both active frames restored the surface, including the one whose lock failed.
    EXPECT_EQ(virtualDisplay.restores, 2) << "every active frame restores first";
    EXPECT_EQ(virtualDisplay.flips, 1);
}

TEST_F(DisplayTest, APitchShorterThanARowIsRefusedWithoutWriting) {
    // One four-byte pixel short of a row of frameWidth four-byte pixels; opening still succeeds
    // and the check happens when presenting.
    virtualDisplay.pitch = frameWidth * 4 - 4;
    ASSERT_TRUE(open());
    EXPECT_EQ(presentFrame(frame.data()), 0);
    EXPECT_EQ(virtualDisplay.unlocks, 1) << "what was locked is handed back";
    EXPECT_EQ(virtualDisplay.flips, 0);
    for (uint8_t b : virtualDisplay.backBuffer) {
        ASSERT_EQ(b, 0xCD);
    }
}

TEST_F(DisplayTest, NothingIsDrawnWithoutAnOpenDisplay) {
    virtualDisplayQueueEvent({ShowEventKind::activated});
    // Activation alone draws nothing while no display is open: no lock, no flip, return 0.
    EXPECT_EQ(presentFrame(frame.data()), 0);
    EXPECT_EQ(virtualDisplay.locks + virtualDisplay.flips, 0);
}

TEST_F(DisplayTest, F11AndAltEnterSwitchTheScreenAndOtherKeysDoNothing) {
    ASSERT_TRUE(open());
    // Other keys are handled by doing nothing at all.
    handleShowEvent({ShowEventKind::keyPressed, ShowKey::other});
    EXPECT_TRUE(displaySession.open);
    EXPECT_EQ(virtualDisplay.closes, 0);
    EXPECT_EQ(virtualDisplay.fullScreenToggles, 0);

    // F11, and Alt+Enter, switch between the whole screen and a window.
    handleShowEvent({ShowEventKind::keyPressed, ShowKey::f11});
    EXPECT_EQ(virtualDisplay.fullScreenToggles, 1);
    handleShowEvent({ShowEventKind::keyPressed, ShowKey::altEnter});
    EXPECT_EQ(virtualDisplay.fullScreenToggles, 2);
    EXPECT_TRUE(displaySession.open);
    EXPECT_EQ(virtualDisplay.closes, 0);
}

using DisplayDeathTest = DisplayTest;

TEST_F(DisplayDeathTest, EscapeAndClosingReleaseTheDisplayAndExitWithZero) {
    // The threadsafe style reruns this test in a child process up to each death statement, so the
    // child has opened its own display before the event.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(open());
    // The parentheses are escaped because the text is a regular expression matched against the
    // child's stderr.
    const char* released = "exit 0 after 1 close\\(s\\), display released, sound silenced first";

    EXPECT_EXIT(handleShowEvent({ShowEventKind::keyPressed, ShowKey::escape}), ::testing::ExitedWithCode(0),
                released);
    EXPECT_EXIT(handleShowEvent({ShowEventKind::closing}), ::testing::ExitedWithCode(0), released);

    // Seen while the program is in the background, during a frame.
    virtualDisplayQueueEvent({ShowEventKind::deactivated});
    virtualDisplayQueueEvent({ShowEventKind::keyPressed, ShowKey::escape});
    // Both events wait in the queue until this frame pumps them, and Escape still exits although
    // the window has just gone to the background.
    EXPECT_EXIT(presentFrame(frame.data()), ::testing::ExitedWithCode(0), released);
}

}  // namespace
