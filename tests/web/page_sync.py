#!/usr/bin/python3
"""The web page as a viewer runs it, for the live sync measurement
(tests/e2e/live_sync.sh page ...): Chromium or Firefox in kiosk mode on the X
display of the environment (Xvfb with a window manager), the canvas checked
to stand at 1x at the screen's top left corner, the show started with a real
click (xdotool), then ended with Escape after SHOW_SECONDS.

While the show plays, the page's clock is sampled from its last frame: the
moment the frame read the audio clock and the song frame it took as heard
then. The moments, turned into the wall clock, are written to
WORK/clock.txt, one "seconds frame" line each, for sync_lead clock; what the
page reports about its audio output goes to standard output.

Usage: page_sync.py chromium|firefox PAGE_FILE WORK SHOW_SECONDS
Exit code 0; 2 with the reason when the page could not be measured; 3 when
the browser stopped answering once the show's sound started (Firefox here,
now and then, whatever the page)."""
import base64
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browsers import Chromium, Firefox, wait_for, wait_for_state  # noqa: E402

SCREEN_WIDTH = 640
SCREEN_HEIGHT = 480
# How often the page's last frame is read while the show plays.
SAMPLE_SECONDS = 0.05
# Firefox's clocks otherwise come in coarse, jittered steps.
FIREFOX_PREFS = {"privacy.reduceTimerPrecision": False}
# Firefox's sound process, sandboxed, has been seen to hang the page when its
# sound starts on this kind of machine.
FIREFOX_UNSANDBOXED_SOUND = {"media.cubeb.sandbox": False}

# How long a browser may take to answer once the show was started.
ANSWER_SECONDS = 30
FROZE = 3

# Where the canvas and the window stand, in CSS pixels and device pixels.
GEOMETRY = """
  const rect = document.getElementById('screen').getBoundingClientRect();
  return {ratio: window.devicePixelRatio, left: rect.left, top: rect.top, width: rect.width,
          height: rect.height, screenX: window.screenX, screenY: window.screenY,
          innerWidth: window.innerWidth, innerHeight: window.innerHeight};
"""

CANVAS_PIXELS = """
  const canvas = document.getElementById('screen');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let text = '';
  for (let i = 0; i < data.length; i += 4) {
    text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
  }
  return btoa(text);
"""

# The wall clock (Date.now, whole milliseconds) against performance.now: at
# each step of Date.now the two are read together; the largest difference
# seen is the offset, as close as performance.now resolves.
WALL_OFFSET = """
  let best = -Infinity, last = Date.now();
  const end = performance.now() + 200;
  while (performance.now() < end) {
    const wall = Date.now(), moment = performance.now();
    if (wall !== last) best = Math.max(best, wall - moment);
    last = wall;
  }
  return best;
"""

# What the browser reports about its sound output.
AUDIO_REPORT = """
  const page = window.lumenPage, audio = page.audio;
  if (!audio) return null;
  const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
  const now = performance.now();
  return {outputLatency: audio.outputLatency, baseLatency: audio.baseLatency, currentTime: audio.currentTime,
          stampContextTime: stamp && stamp.contextTime, stampLag: stamp && (now - stamp.performanceTime),
          clock: page.clock || null, playout: audio.playoutStats ? audio.playoutStats.toJSON() : null};
"""

# With LUMEN_PAGE_TRACE set: the audio clock's readings at every animation
# frame, written to WORK/trace.json, for looking into the clock itself.
TRACE_START = """
  window.lumenTrace = [];
  const audio = window.lumenPage.audio;
  (function sample() {
    const stamp = audio.getOutputTimestamp();
    const playout = audio.playoutStats;
    window.lumenTrace.push([performance.now(), audio.currentTime, stamp.contextTime, stamp.performanceTime,
                            audio.outputLatency, playout ? playout.averageLatency : null,
                            playout ? playout.fallbackFramesEvents : null]);
    if (window.lumenTrace.length < 20000) requestAnimationFrame(sample);
  })();
"""

LAST_FRAME = "const f = window.lumenPage.lastFrame; return f ? [f.moment, f.songFrame] : null;"


def grab_screen():
    """The X screen's pixels as RGB bytes."""
    return subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
         "%dx%d" % (SCREEN_WIDTH, SCREEN_HEIGHT), "-i", os.environ["DISPLAY"], "-frames:v", "1", "-f", "rawvideo",
         "-pix_fmt", "rgb24", "-"], check=True, stdout=subprocess.PIPE).stdout


def check_canvas_at_one_to_one(browser):
    """The canvas fills the screen at 1x from 0,0: its box, and the screen's
    pixels equal the canvas's own."""
    geometry = browser.run(GEOMETRY)
    say("geometry " + json.dumps(geometry))
    expected = {"ratio": 1, "left": 0, "top": 0, "width": SCREEN_WIDTH, "height": SCREEN_HEIGHT, "screenX": 0,
                "screenY": 0, "innerWidth": SCREEN_WIDTH, "innerHeight": SCREEN_HEIGHT}
    wrong = {name: geometry[name] for name, value in expected.items() if geometry[name] != value}
    if wrong:
        return "the canvas is not at 1x at 0,0: " + json.dumps(wrong)
    canvas = base64.b64decode(browser.run(CANVAS_PIXELS))
    # The screen can lag the page's first paint a little.
    screen = wait_for(lambda: (lambda grab: grab if grab == canvas else None)(grab_screen()), timeout=5,
                      interval=0.2)
    if screen is None:
        grab = grab_screen()
        differing = sum(1 for i in range(0, len(canvas), 3) if grab[i:i + 3] != canvas[i:i + 3])
        return "the screen differs from the canvas in %d of %d pixels" % (differing, len(canvas) // 3)
    return None


def xdotool(*arguments):
    subprocess.run(["xdotool"] + list(arguments), check=True)


def say(text):
    print("page_sync: " + text, flush=True)


def main():
    try:
        return measure()
    except TimeoutError:
        say("the browser stopped answering after the show's sound started")
        return FROZE


def measure():
    if len(sys.argv) != 5 or sys.argv[1] not in ("chromium", "firefox"):
        sys.exit(__doc__)
    kind, page_file, work = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    show_seconds = float(sys.argv[4])
    if kind == "chromium":
        browser = Chromium(kiosk=True)
    else:
        browser = Firefox(kiosk=True, prefs=dict(FIREFOX_PREFS, **FIREFOX_UNSANDBOXED_SOUND))
    try:
        browser.open("file://" + page_file)
        if wait_for_state(browser, ("start", "failed"), 60) != "start":
            say("the page did not come to its start screen")
            return 2
        problem = check_canvas_at_one_to_one(browser)
        if problem:
            say(problem)
            return 2
        # A real click in the middle of the screen, then the pointer out of
        # the grabbed strip.
        if kind == "firefox":
            browser.set_answer_timeout(ANSWER_SECONDS)
        xdotool("mousemove", str(SCREEN_WIDTH // 2), str(SCREEN_HEIGHT // 2))
        xdotool("click", "1")
        xdotool("mousemove", "0", "0")
        clicked = time.monotonic()
        say("clicked")
        if wait_for_state(browser, ("playing", "failed"), 30) != "playing":
            say("the show did not start: " + str(browser.run("return window.lumenPage.failure")))
            return 2
        tracing = bool(os.environ.get("LUMEN_PAGE_TRACE"))
        if tracing:
            browser.run(TRACE_START)
        samples = {}
        while time.monotonic() - clicked < show_seconds:
            frame = browser.run(LAST_FRAME)
            if frame and frame[0] is not None:
                samples[frame[0]] = frame[1]
            time.sleep(SAMPLE_SECONDS)
        say("audio " + json.dumps(browser.run(AUDIO_REPORT)))
        xdotool("key", "Escape")
        if wait_for_state(browser, ("ended", "failed"), 30) != "ended":
            say("Escape did not end the show")
            return 2
        offset = browser.run(WALL_OFFSET)
        with open(os.path.join(work, "clock.txt"), "w") as clock:
            for moment, frame in sorted(samples.items()):
                clock.write("%.6f %.1f\n" % ((moment + offset) / 1000, frame))
        say("%d clock samples" % len(samples))
        if tracing:
            with open(os.path.join(work, "trace.json"), "w") as trace:
                json.dump({"wallOffset": offset, "rows": browser.run("return window.lumenTrace;")}, trace)
        return 0
    finally:
        browser.close()


if __name__ == "__main__":
    sys.exit(main())
