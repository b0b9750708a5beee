"""The browsers the web page is tested in, driven from Python: Debian's
Chromium through chromium-driver and Selenium, and Debian's Firefox ESR
through its own remote protocol (Marionette), for which Debian has no driver
to install. Also the page served over http from 127.0.0.1, and what the tests
read from the page's canvas."""
import base64
import functools
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

CHROMIUM = "/usr/bin/chromium"
CHROMIUM_DRIVER = "/usr/bin/chromedriver"
FIREFOX = "firefox-esr"

# Flags that keep a test's Chromium to itself: no network of its own, no
# first-run pages, a fresh profile each time.
CHROMIUM_FLAGS = [
    "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--window-size=640,480",
]
# The same in kiosk mode on a real (virtual) X display: full screen, no
# browser frame, so that the page's canvas is what a screen grab sees.
CHROMIUM_KIOSK_FLAGS = [flag for flag in CHROMIUM_FLAGS if not flag.startswith(("--headless", "--window-size"))] + [
    "--kiosk", "--no-default-browser-check", "--password-store=basic",
]
# Lets a page play sound without a gesture: a test that relaxes it shows that
# the page itself waits for one.
AUTOPLAY_RELAXED = "--autoplay-policy=no-user-gesture-required"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PageServer:
    """A folder served over http on 127.0.0.1, on a free port, from a thread."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.server.server_address[1], name)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def wait_for(condition, timeout, interval=0.1):
    """Calls condition until it gives something true; that, or None at the timeout."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value or None
        time.sleep(interval)


class Chromium:
    """Chromium with a profile of its own, removed at close: headless, or in
    kiosk mode on the X display of the environment, as a viewer runs it."""

    def __init__(self, extra_flags=(), before_load=None, kiosk=False):
        self.profile = tempfile.mkdtemp(prefix="lumen-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        flags = CHROMIUM_KIOSK_FLAGS if kiosk else CHROMIUM_FLAGS
        for flag in flags + list(extra_flags) + ["--user-data-dir=" + self.profile]:
            options.add_argument(flag)
        if kiosk:
            # The driver's own switch puts a bar over the page ("controlled
            # by automated test software"), which would move the canvas.
            options.add_experimental_option("excludeSwitches", ["enable-automation"])
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        try:
            self.driver = webdriver.Chrome(service=Service(CHROMIUM_DRIVER), options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        if before_load:
            # Runs in every page before its own scripts.
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": before_load})

    def open(self, url):
        self.driver.get(url)

    def run(self, script):
        return self.driver.execute_script(script)

    def click_screen(self):
        ActionChains(self.driver).move_to_element(self.driver.find_element(By.ID, "screen")).click().perform()

    def press_escape(self):
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    def console(self):
        return [entry["message"] for entry in self.driver.get_log("browser")]

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)


# What a kiosk Firefox on a fresh profile would otherwise show over the
# page: the first-run welcome and the data-reporting notice.
FIREFOX_KIOSK_PREFS = {
    "browser.aboutwelcome.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.policy.dataSubmissionPolicyBypassNotification": True,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
}


class Firefox:
    """Firefox ESR, headless or in kiosk mode on the X display of the
    environment, driven through Marionette: messages of JSON, each preceded
    by its length and a colon, over a local socket. `prefs` are set in its
    fresh profile."""

    def __init__(self, environment=None, kiosk=False, prefs=None):
        self.folder = tempfile.mkdtemp(prefix="lumen-firefox-")
        profile = os.path.join(self.folder, "profile")
        os.mkdir(profile)
        port = free_port()
        settings = dict(FIREFOX_KIOSK_PREFS if kiosk else {}, **(prefs or {}))
        settings["marionette.port"] = port
        with open(os.path.join(profile, "user.js"), "w") as user:
            for name, value in settings.items():
                user.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        environment = dict(os.environ, HOME=self.folder, **(environment or {}))
        # A process group of its own, so that its content processes end with it.
        self.process = subprocess.Popen(
            [FIREFOX, "--kiosk" if kiosk else "--headless", "--marionette", "--no-remote", "--profile", profile],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment, process_group=0)
        self.pending = b""
        self.last_id = 0
        try:
            self.socket = wait_for(lambda: self._connect(port), timeout=60, interval=0.2)
            if not self.socket:
                raise RuntimeError("Firefox did not open its remote port")
            self._receive()  # the greeting
            self._call("WebDriver:NewSession", {"capabilities": {}})
        except Exception:
            self.close()
            raise

    @staticmethod
    def _connect(port):
        try:
            connection = socket.create_connection(("127.0.0.1", port), timeout=2)
        except OSError:
            return None
        connection.settimeout(180)
        return connection

    def _receive(self):
        while b":" not in self.pending:
            self.pending += self._read()
        length, rest = self.pending.split(b":", 1)
        length = int(length)
        while len(rest) < length:
            rest += self._read()
        self.pending = rest[length:]
        return json.loads(rest[:length])

    def _read(self):
        data = self.socket.recv(65536)
        if not data:
            raise RuntimeError("Firefox closed its remote port")
        return data

    def _call(self, command, parameters):
        self.last_id += 1
        message = json.dumps([0, self.last_id, command, parameters]).encode()
        self.socket.sendall(str(len(message)).encode() + b":" + message)
        while True:
            reply = self._receive()
            if reply[0] == 1 and reply[1] == self.last_id:
                if reply[2]:
                    raise RuntimeError("%s: %s" % (command, reply[2]))
                return reply[3]

    def open(self, url):
        self._call("WebDriver:Navigate", {"url": url})

    def set_answer_timeout(self, seconds):
        """From now on a call the browser leaves unanswered this long raises TimeoutError."""
        self.socket.settimeout(seconds)

    def run(self, script):
        return self._call("WebDriver:ExecuteScript", {"script": script, "args": []})["value"]

    def click_screen(self):
        canvas = self._call("WebDriver:FindElement", {"using": "css selector", "value": "#screen"})["value"]
        self._call("WebDriver:ElementClick", {"id": list(canvas.values())[0]})

    def press_escape(self):
        escape = "\ue00c"
        self._call("WebDriver:PerformActions", {"actions": [{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": escape}, {"type": "keyUp", "value": escape}]}]})

    def screenshot(self, path):
        with open(path, "wb") as picture:
            picture.write(base64.b64decode(self._call("WebDriver:TakeScreenshot", {})["value"]))

    def console(self):
        return []

    def close(self):
        try:
            if getattr(self, "socket", None):
                try:
                    self._call("WebDriver:DeleteSession", {})
                except (OSError, RuntimeError):
                    pass
                self.socket.close()
        finally:
            self._signal_group(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pass
            self._signal_group(signal.SIGKILL)
            self.process.wait()
            shutil.rmtree(self.folder, ignore_errors=True)

    def _signal_group(self, number):
        try:
            os.killpg(self.process.pid, number)
        except ProcessLookupError:
            pass


# --- The page ---

def page_state(browser):
    return browser.run("return window.lumenPage ? window.lumenPage.state : null")


def wait_for_state(browser, states, timeout):
    """Waits until the page's state is one of `states`; returns the state it has then."""
    wait_for(lambda: page_state(browser) in states, timeout, interval=0.25)
    return page_state(browser)


def page_record(browser):
    """The page's record for the tests (window.lumenPage), without the objects
    that do not cross to Python."""
    return browser.run("const page = Object.assign({}, window.lumenPage); delete page.audio; return page;")


# Per row of the canvas: the brightest channel value among the columns
# from..to and how many of them are lit (any channel above a dark grey).
CANVAS_ROWS = """
  const canvas = document.getElementById('screen');
  const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  const from = arguments[0], to = arguments[1];
  const rows = [];
  for (let y = 0; y < image.height; ++y) {
    let brightest = 0, lit = 0;
    for (let x = from; x < to; ++x) {
      const i = 4 * (y * image.width + x);
      const value = Math.max(image.data[i], image.data[i + 1], image.data[i + 2]);
      brightest = Math.max(brightest, value);
      if (value > 24) ++lit;
    }
    rows.push([brightest, lit]);
  }
  return rows;
"""

# The leftmost and rightmost lit column over rows first..last of the canvas.
CANVAS_EXTENT = """
  const canvas = document.getElementById('screen');
  const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  let left = image.width, right = -1;
  for (let y = arguments[0]; y <= arguments[1]; ++y) {
    for (let x = 0; x < image.width; ++x) {
      const i = 4 * (y * image.width + x);
      if (Math.max(image.data[i], image.data[i + 1], image.data[i + 2]) > 24) {
        left = Math.min(left, x);
        right = Math.max(right, x);
      }
    }
  }
  return [left, right];
"""


def _with_arguments(script, *arguments):
    return "return (function () {%s}).apply(null, %s);" % (script, json.dumps(list(arguments)))


def canvas_rows(browser, first_column, end_column):
    return browser.run(_with_arguments(CANVAS_ROWS, first_column, end_column))


def canvas_extent(browser, first_row, last_row):
    return browser.run(_with_arguments(CANVAS_EXTENT, first_row, last_row))
