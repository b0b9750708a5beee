#!/usr/bin/python3
"""The pictures of the web page in the README, from headless Chromium: the
start screen, a frame of the show with the turning model and the words, and
the end screen, each as the page's canvas holds it (640x480).
Usage: tests/web/screenshots.py PAGE_FOLDER OUT_FOLDER"""
import base64
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browsers import Chromium, page_record, wait_for, wait_for_state  # noqa: E402

# The words "1999.10.13" stand at full opacity on rows 10 to 12 of order
# position 2; a row lasts 7056 frames of the song.
WORDS_ORDER = 2
WORDS_FROM_FRAME = 10 * 7056 + 2000


def save_canvas(browser, path):
    address = browser.run("return document.getElementById('screen').toDataURL('image/png');")
    with open(path, "wb") as picture:
        picture.write(base64.b64decode(address.split(",", 1)[1]))
    print(path)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    page, out = (os.path.abspath(path) for path in sys.argv[1:])
    browser = Chromium()
    try:
        browser.open("file://" + os.path.join(page, "lumen.html"))
        if wait_for_state(browser, ("start", "failed"), 60) != "start":
            sys.exit("the page did not start")
        save_canvas(browser, os.path.join(out, "web-start.png"))
        browser.click_screen()
        if wait_for_state(browser, ("playing", "failed"), 30) != "playing":
            sys.exit("the show did not start")
        target = browser.run("return window.lumenPage.orderStartFrame(%d)" % WORDS_ORDER) + WORDS_FROM_FRAME

        def reached():
            frame = page_record(browser).get("lastFrame")
            return frame and frame["heardFrames"] - frame["ringFrames"] >= target
        if not wait_for(reached, timeout=60, interval=0.02):
            sys.exit("the show did not reach the words")
        save_canvas(browser, os.path.join(out, "web-show.png"))
        browser.press_escape()
        if wait_for_state(browser, ("ended", "failed"), 30) != "ended":
            sys.exit("Escape did not end the show")
        time.sleep(0.5)
        save_canvas(browser, os.path.join(out, "web-end.png"))
    finally:
        browser.close()


if __name__ == "__main__":
    main()
