"""The web page, lumen.html, in headless browsers: the same frames and the
same sound as the desktop program's offline tools, the show in real time
with its start, Escape and end screens, no gap in the sound while the page's
main thread is kept busy, and the plain messages where the browser lacks what
the page needs.

Run by scripts/test-web.sh, which builds the page and the native tools and
starts a private PulseAudio server with a null sink for the sound tests:
    web_test.py PAGE_FOLDER NATIVE_BUILD WORK_FOLDER [unittest options]
"""
import contextlib
import hashlib
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browsers  # noqa: E402
from browsers import (AUTOPLAY_RELAXED, Chromium, Firefox, PageServer, canvas_extent, canvas_rows,  # noqa: E402
                      page_record, wait_for, wait_for_state)

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAGE_FOLDER = NATIVE_BUILD = WORK = None

SAMPLE_RATE = 44100
FRAME_SECONDS = 1 / 60
# The page's screens between shows: one line of the show's font (glyphs 12
# pixels wide, 16 high) centred on row 300 of the 640 pixels' width.
FRAME_WIDTH = 640
SCREEN_WORDS_TOP = 300
GLYPH_WIDTH = 12
GLYPH_HEIGHT = 16
START_WORDS = "click or press a key to start"
END_WORDS = "play again"
# The show's bars stand on rows 240 - b and 240 + b; the schedule's first
# order position opens them, with nothing else left of column 100.
CENTRE_ROW = 240
QUIET_COLUMNS = 100
ORDER_ONE_FRAME = 451584  # where order position 1 begins in the song


# What the end screen says to a viewer of a show that had no sound.
SILENT_NOTE = "played without sound: this browser has no sound output here"


def report_text(browser):
    return browser.run("return document.getElementById('report').textContent;")


def notice_text(browser):
    return browser.run("const notice = document.getElementById('notice');"
                       "return notice.hidden ? '' : notice.textContent;")


def page_file_url(fragment=""):
    return "file://" + os.path.join(PAGE_FOLDER, "lumen.html") + fragment


def run_tool(arguments, **options):
    return subprocess.run(arguments, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **options)


def sink_inputs():
    """The streams playing into the private sound server."""
    listing = run_tool(["pactl", "list", "short", "sink-inputs"]).stdout.decode()
    return [line for line in listing.splitlines() if line.strip()]


class BrowserCase(unittest.TestCase):
    """Runs one browser at a time, closed whatever happens, with a screenshot
    of it at its close kept in the work folder."""

    @contextlib.contextmanager
    def open_browser(self, browser_class, *arguments, **options):
        browser = browser_class(*arguments, **options)
        try:
            yield browser
        finally:
            try:
                name = "%s-%s.png" % (self.id().split(".")[-1], browser_class.__name__)
                browser.screenshot(os.path.join(WORK, name))
                for line in browser.console()[-20:]:
                    print("  console:", line)
            except Exception as error:  # a browser that died has no picture to give
                print("  no screenshot:", error)
            finally:
                browser.close()

    def wait_for_screen(self, browser, words):
        """The page's screen between shows stands, with its line of words at
        the size the page chose for the window (a whole multiple of the
        font's)."""
        self.assertIn(wait_for_state(browser, ("start", "ended", "failed"), 60), ("start", "ended"))
        scale = page_record(browser)["screen"]["wordsPixels"] // GLYPH_HEIGHT
        # The font puts each glyph one column right of where it is asked to.
        line = (len(words) * GLYPH_WIDTH + 1) * scale
        origin = (FRAME_WIDTH - line) // 2
        glyph = GLYPH_WIDTH * scale
        left, right = canvas_extent(browser, SCREEN_WORDS_TOP, SCREEN_WORDS_TOP + GLYPH_HEIGHT * scale - 1)
        # The words' first and last glyphs lie at the two ends of their line.
        self.assertTrue(origin <= left < origin + glyph + scale, (words, scale, left, right))
        self.assertTrue(origin + line - glyph - scale <= right <= origin + line, (words, scale, left, right))

    def run_mode(self, browser, url, timeout):
        browser.open(url)
        state = wait_for_state(browser, ("done", "failed"), timeout)
        record = page_record(browser)
        self.assertEqual(state, "done", record.get("failure"))
        return record


class ExactFramesAndSound(BrowserCase):
    """The page's offline modes against the native tools: every frame's hash
    as lumen-capture lists them, and one pass of the song from the worklet as
    xmrender renders it, with and without SIMD, in Chromium (from disk and over
    http) and in Firefox (from disk)."""

    @classmethod
    def setUpClass(cls):
        hashes = os.path.join(WORK, "native-frame-hashes.txt")
        run_tool([os.path.join(NATIVE_BUILD, "tools/capture/lumen-capture"), "--frame-hashes", hashes],
                 cwd=NATIVE_BUILD)
        with open(hashes) as listing:
            cls.native_hashes = listing.read()
        with open(os.path.join(SOURCE, "tests/show/show_frames.hash")) as committed:
            cls.committed = committed.read()
        render = os.path.join(WORK, "render.wav")
        run_tool([os.path.join(NATIVE_BUILD, "tools/xmrender/xmrender"), os.path.join(SOURCE, "assets/song.xm"),
                  render])
        with open(render, "rb") as wav:
            samples = wav.read()[44:]
        cls.render_frames = len(samples) // 4
        cls.render_sha256 = hashlib.sha256(samples).hexdigest()
        cls.server = PageServer(PAGE_FOLDER)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def test_every_frame_hash_is_lumen_captures(self):
        self.assertEqual(self.native_hashes, self.committed)
        cases = [
            ("Chromium, SIMD, from disk", Chromium, page_file_url("#capture"), "simd"),
            ("Chromium, portable, from disk", Chromium, page_file_url("#capture&portable"), "portable"),
            ("Firefox, SIMD, from disk", Firefox, page_file_url("#capture"), "simd"),
        ]
        for name, browser_class, url, variant in cases:
            with self.subTest(name), self.open_browser(browser_class) as browser:
                record = self.run_mode(browser, url, timeout=180)
                self.assertEqual(record["variant"], variant)
                page_hashes = record["captureHashes"]
                print("  %s: %s" % (name, page_hashes.strip().splitlines()[-1]))
                self.assertEqual(page_hashes, self.native_hashes)

    def test_the_worklets_sound_is_xmrenders(self):
        cases = [
            ("Chromium, SIMD, over http", Chromium, self.server.url("lumen.html#soundhash"), "simd"),
            ("Chromium, portable, from disk", Chromium, page_file_url("#soundhash&portable"), "portable"),
            ("Firefox, SIMD, from disk", Firefox, page_file_url("#soundhash"), "simd"),
        ]
        for name, browser_class, url, variant in cases:
            with self.subTest(name), self.open_browser(browser_class) as browser:
                record = self.run_mode(browser, url, timeout=180)
                self.assertEqual(record["variant"], variant)
                print("  %s: %d frames, sha256 %s" % (name, record["soundFrames"], record["soundHash"]))
                self.assertEqual(record["soundFrames"], self.render_frames)
                self.assertEqual(record["soundHash"], self.render_sha256)

    def test_the_benchmark_plays_the_whole_show_with_and_without_simd(self):
        with self.open_browser(Chromium) as browser:
            record = self.run_mode(browser, self.server.url("lumen.html#bench"), timeout=300)
        frames = self.native_hashes.count("\n") - 1
        for variant in ("simd", "portable"):
            figures = record["bench"][variant]
            print("  %s: mean %.3f ms, slowest %.3f ms a frame" %
                  (variant, figures["meanMilliseconds"], figures["worstMilliseconds"]))
            self.assertEqual(figures["frames"], frames)


class RealTime(BrowserCase):
    """The show as a viewer gets it."""

    def check_bars_and_band(self, browser):
        """The frame on the canvas has the opening's bars at 240 - b and
        240 + b, the band between them and black outside, b being where the
        schedule had the bars in the frame drawn."""
        before = page_record(browser)["lastFrame"]
        rows = canvas_rows(browser, 0, QUIET_COLUMNS)
        after = page_record(browser)["lastFrame"]
        half = after["barHalfHeight"]
        self.assertEqual(before["barHalfHeight"], half, "the bars moved while the canvas was read")
        self.assertLess(after["heardFrames"] - after["ringFrames"], ORDER_ONE_FRAME, "still the first order position")
        self.assertGreater(half, 0)
        top, bottom = CENTRE_ROW - half, CENTRE_ROW + half
        for bar in (top, bottom):
            brightest, lit = rows[bar]
            self.assertEqual(lit, QUIET_COLUMNS, "bar row %d" % bar)
            self.assertGreaterEqual(brightest, 100, "bar row %d" % bar)
        outside = [y for y in range(len(rows)) if (y < top or y > bottom) and rows[y][0] > 0]
        self.assertEqual(outside, [], "rows lit outside the bars")
        band = [y for y in range(top + 1, bottom) if rows[y][0] > 0]
        self.assertGreater(len(band), (bottom - top) // 2, "the band between the bars")
        print("  bars at rows %d and %d, %d of the %d band rows lit" % (top, bottom, len(band), bottom - top - 1))

    def test_a_gesture_starts_the_show_and_escape_ends_it(self):
        # Firefox keeps its audio context suspended where there is no sound
        # server to play into: the show then plays silently. (With the sound
        # server, on this busy shared machine, Firefox's page sometimes stops
        # answering for minutes once its sound starts; its worklet's sound is
        # checked offline above.)
        no_server = {"PULSE_SERVER": "unix:" + os.path.join(WORK, "no-such-server")}
        cases = [
            ("Chromium", Chromium, (), False),
            ("Firefox without sound output", Firefox, (no_server,), True),
        ]
        for name, browser_class, arguments, silent in cases:
            with self.subTest(name), self.open_browser(browser_class, *arguments) as browser:
                browser.open(page_file_url())
                self.wait_for_screen(browser, START_WORDS)
                browser.click_screen()
                self.assertEqual(wait_for_state(browser, ("playing", "failed"), 30), "playing")
                # Long enough for the bars to open, short of order position 1.
                time.sleep(4)
                self.check_bars_and_band(browser)
                browser.press_escape()
                self.wait_for_screen(browser, END_WORDS)
                record = page_record(browser)
                self.assertEqual(record["endReason"], "escape")
                self.assertEqual(record["silent"], silent)
                self.assertGreater(record["stats"]["frames"], 120)
                # The viewer reads no figures, only whether the show had sound.
                self.assertEqual(report_text(browser), SILENT_NOTE if silent else "")
                # Played again from the end screen: from the song's start.
                browser.click_screen()
                self.assertEqual(wait_for_state(browser, ("playing", "failed"), 30), "playing")
                time.sleep(2)
                self.check_bars_and_band(browser)
                again = page_record(browser)["lastFrame"]
                self.assertLess(again["heardFrames"], 4 * SAMPLE_RATE)

    def test_without_a_gesture_the_start_screen_stays_and_nothing_plays(self):
        with self.open_browser(Chromium, [AUTOPLAY_RELAXED]) as browser:
            browser.open(page_file_url())
            self.wait_for_screen(browser, START_WORDS)
            time.sleep(3)
            self.wait_for_screen(browser, START_WORDS)
            self.assertEqual(page_record(browser)["state"], "start")
            self.assertFalse(browser.run("return Boolean(window.lumenPage.audio)"), "an audio context was made")
            if os.environ.get("PULSE_SERVER"):
                self.assertEqual(sink_inputs(), [])

    def test_a_browser_without_what_the_page_needs_is_told_so(self):
        cases = [
            ("no Web Audio", "delete window.AudioContext; delete window.webkitAudioContext;", "Web Audio"),
            ("no audio worklet", "delete window.AudioWorkletNode;", "Web Audio"),
            ("no WebAssembly", "delete window.WebAssembly;", "WebAssembly"),
        ]
        for name, removal, words in cases:
            with self.subTest(name), self.open_browser(Chromium, before_load=removal) as browser:
                browser.open(page_file_url())
                self.assertEqual(wait_for_state(browser, ("failed", "start"), 30), "failed")
                shown = notice_text(browser)
                self.assertIn(words, shown)
                print("  %s: %s" % (name, shown))


# Scripts run in the page before its own, standing in for a browser whose
# sound misbehaves, or counting what the page makes.
COUNT_NODES = """
  window.lumenTestNodes = 0;
  const RealNode = window.AudioWorkletNode;
  window.AudioWorkletNode = class extends RealNode {
    constructor(...details) {
      super(...details);
      window.lumenTestNodes += 1;
    }
  };
"""
# The worklet's script takes two seconds to load: the page stays "starting".
SLOW_WORKLET = """
  const realAddModule = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = function (...details) {
    return new Promise((resolve) => setTimeout(resolve, 2000)).then(() => realAddModule.apply(this, details));
  };
"""
# Nothing the page posts reaches the worklet, which so never answers.
DEAF_WORKLET = """
  const RealNode = window.AudioWorkletNode;
  window.AudioWorkletNode = class extends RealNode {
    constructor(...details) {
      super(...details);
      this.port.postMessage = () => {};
    }
  };
"""


def faulty_worklet(patch):
    """The worklet's script with `patch` run after it (its processor class is LumenSound)."""
    return """
      const realAddModule = AudioWorklet.prototype.addModule;
      AudioWorklet.prototype.addModule = function (address, ...rest) {
        const source = atob(address.split(",")[1]) + %s;
        return realAddModule.call(this, "data:application/javascript;base64," + btoa(source), ...rest);
      };
    """ % json.dumps("\n" + patch)


# A fault in the sound's own work, which the processor catches, and one that
# throws out of the processor, which the browser stops.
FAULT_IN_THE_WORK = 'LumenSound.prototype.render = function () { throw new Error("a fault made by the test"); };'
FAULT_OUT_OF_THE_PROCESSOR = """
  const realProcess = LumenSound.prototype.process;
  LumenSound.prototype.process = function (...details) {
    if (this.show !== 0) throw new Error("a fault made by the test");
    return realProcess.apply(this, details);
  };
"""

# A phone held upright: 360 x 740 CSS pixels, three device pixels to one, touch.
PHONE = {"width": 360, "height": 740, "deviceScaleFactor": 3, "mobile": True}
TAP_WORDS = "tap to start"
SMALLEST_WORDS_CSS_PIXELS = 16


class PageStates(BrowserCase):
    """The page's own states as a viewer can drive them: a start left while
    it is still starting, the end screen's words, the sound that never
    answers or fails, and the start screen on a phone."""

    def test_escape_while_starting_then_a_new_start_makes_one_sound(self):
        with self.open_browser(Chromium, before_load=COUNT_NODES + SLOW_WORKLET) as browser:
            browser.open(page_file_url())
            self.wait_for_screen(browser, START_WORDS)
            browser.click_screen()
            self.assertEqual(page_record(browser)["state"], "starting")
            browser.press_escape()
            self.wait_for_screen(browser, END_WORDS)
            browser.click_screen()
            self.assertEqual(wait_for_state(browser, ("playing", "failed"), 30), "playing")
            # Long after both starts' steps have run.
            time.sleep(3)
            record = page_record(browser)
            self.assertEqual(record["state"], "playing")
            self.assertEqual(browser.run("return window.lumenTestNodes"), 1)
            # The song plays from the second start: its anchor came (and
            # came again wherever the browser skipped frames).
            print("  anchors: %s" % record["anchors"])
            self.assertGreaterEqual(len(record["anchors"]), 1)
            self.assertLess(record["lastFrame"]["songFrame"], 6 * SAMPLE_RATE)
            if os.environ.get("PULSE_SERVER"):
                self.assertEqual(len(sink_inputs()), 1)

    def test_figures_only_where_asked_and_none_of_a_show_before(self):
        cases = [("the show's address", "", False), ("asked for with #stats", "#stats", True)]
        for name, fragment, figures in cases:
            with self.subTest(name), self.open_browser(Chromium) as browser:
                browser.open(page_file_url(fragment))
                self.wait_for_screen(browser, START_WORDS)
                for show in (1, 2):
                    browser.click_screen()
                    self.assertEqual(wait_for_state(browser, ("playing", "failed"), 30), "playing")
                    time.sleep(1)
                    self.assertEqual(report_text(browser), "", "show %d" % show)
                    browser.press_escape()
                    self.wait_for_screen(browser, END_WORDS)
                    text = report_text(browser)
                    print("  %s, show %d: %r" % (name, show, text))
                    if not figures:
                        self.assertEqual(text, "")
                        continue
                    lines = text.splitlines()
                    self.assertEqual(len([line for line in lines if " frames, " in line]), 1, text)
                    self.assertEqual(lines[-1], "ended by hand")

    def test_a_sound_that_never_answers_gets_a_plain_message(self):
        with self.open_browser(Chromium, before_load=DEAF_WORKLET) as browser:
            browser.open(page_file_url())
            self.wait_for_screen(browser, START_WORDS)
            browser.click_screen()
            self.assertEqual(wait_for_state(browser, ("playing", "failed"), 30), "failed")
            shown = notice_text(browser)
            print("  " + shown)
            self.assertIn("did not answer", shown)

    def test_a_fault_in_the_worklet_is_reported(self):
        cases = [
            ("in the sound's work", FAULT_IN_THE_WORK, "a fault made by the test"),
            ("out of the processor", FAULT_OUT_OF_THE_PROCESSOR, "processor stopped with an error"),
        ]
        for name, patch, words in cases:
            with self.subTest(name), self.open_browser(Chromium, before_load=faulty_worklet(patch)) as browser:
                browser.open(page_file_url())
                self.wait_for_screen(browser, START_WORDS)
                browser.click_screen()
                self.assertEqual(wait_for_state(browser, ("ended", "failed"), 30), "failed")
                shown = notice_text(browser)
                print("  %s: %s" % (name, shown))
                self.assertIn("The music stopped", shown)
                self.assertIn(words, shown)

    def test_a_phone_is_asked_for_a_tap_in_words_it_can_read(self):
        with self.open_browser(Chromium) as browser:
            browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
            browser.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True,
                                                                                   "maxTouchPoints": 5})
            browser.open(page_file_url())
            self.assertEqual(wait_for_state(browser, ("start", "failed"), 60), "start")
            screen = page_record(browser)["screen"]
            print("  %s" % screen)
            self.assertTrue(screen["touch"])
            # The words drawn that tall, and that tall on the phone's screen.
            self.wait_for_screen(browser, TAP_WORDS)
            self.assertGreaterEqual(screen["wordsPixels"] * PHONE["width"] / FRAME_WIDTH, SMALLEST_WORDS_CSS_PIXELS)
            browser.screenshot(os.path.join(WORK, "phone-start-screen.png"))
            touch = {"x": PHONE["width"] // 2, "y": PHONE["height"] // 2}
            browser.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [touch]})
            browser.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
            self.assertEqual(wait_for_state(browser, ("playing", "failed"), 30), "playing")


class SoundUnderLoad(BrowserCase):
    """The whole show in real time over http, its sound recorded from the
    private sound server's null sink while the page's main thread is made busy
    in bursts of 100 ms for 30 s, then lined up against xmrender's render:
    one offset throughout, so no gap and no frame lost. The show ends by
    itself, in step with the song's end by the audio clock."""

    BURST_MILLISECONDS = 100
    BURST_EVERY_MILLISECONDS = 300
    BURST_SECONDS = 30

    def setUp(self):
        if not os.environ.get("PULSE_SERVER"):
            self.skipTest("needs the private sound server that scripts/test-web.sh starts")
        self.render = os.path.join(WORK, "render.wav")
        run_tool([os.path.join(NATIVE_BUILD, "tools/xmrender/xmrender"), os.path.join(SOURCE, "assets/song.xm"),
                  self.render])
        self.server = PageServer(PAGE_FOLDER)
        self.addCleanup(self.server.close)

    def record(self, path):
        recorder = subprocess.Popen(["parec", "-d", "lumen_sink.monitor", "--format=s16le", "--rate=44100",
                                     "--channels=2", "--raw", path])

        def stop():
            recorder.terminate()
            recorder.wait()
        self.addCleanup(stop)
        return stop

    def test_whole_show_with_a_busy_main_thread(self):
        recording = os.path.join(WORK, "recording.raw")
        stop_recording = self.record(recording)
        with self.open_browser(Chromium, [AUTOPLAY_RELAXED]) as browser:
            browser.open(self.server.url("lumen.html"))
            self.assertEqual(wait_for_state(browser, ("start", "failed"), 60), "start")
            browser.click_screen()
            self.assertEqual(wait_for_state(browser, ("playing", "failed"), 30), "playing")
            self.assertEqual(len(sink_inputs()), 1, "the page plays into the sound server")
            browser.run("""
              const until = performance.now() + %d;
              const burst = setInterval(() => {
                const end = performance.now() + %d;
                while (performance.now() < end) {}
                if (performance.now() > until) clearInterval(burst);
              }, %d);""" % (self.BURST_SECONDS * 1000, self.BURST_MILLISECONDS, self.BURST_EVERY_MILLISECONDS))
            self.assertEqual(wait_for_state(browser, ("ended", "failed"), 180), "ended")
            time.sleep(1)
            stop_recording()
            record = page_record(browser)
        self.assertEqual(record["endReason"], "song")
        stats = record["stats"]
        seconds = (stats["last"] - stats["first"]) / 1000
        print("  %d frames in %.1f s (%.1f a second), each step %.2f ms on average, %.2f ms at most" %
              (stats["frames"], seconds, (stats["frames"] - 1) / seconds, stats["stepTotal"] / stats["frames"],
               stats["stepWorst"]))
        sync = record["sync"]["milliseconds"]
        print("  the end heard %.1f ms after order position 10 began, by the audio clock" % sync)
        # The frame that sees the song's end shows sound heard since the
        # previous one: the figure lies within one frame interval, and a
        # frame late by the machine's load a little beyond.
        self.assertGreaterEqual(sync, 0)
        self.assertLess(sync, 3 * FRAME_SECONDS * 1000)
        aligned = subprocess.run([os.path.join(NATIVE_BUILD, "tests/e2e/align_recording"), self.render, recording],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        summary = aligned.stdout.decode().strip().splitlines()
        print("  " + (summary[-1] if summary else "no alignment"))
        self.assertEqual(aligned.returncode, 0, "\n".join(summary))


def main():
    global PAGE_FOLDER, NATIVE_BUILD, WORK
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    PAGE_FOLDER, NATIVE_BUILD, WORK = (os.path.abspath(path) for path in sys.argv[1:4])
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)


if __name__ == "__main__":
    main()
