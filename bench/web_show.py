#!/usr/bin/python3
"""The whole show's drawing time in the browser against the native program's,
measured in one run: the web page's #bench mode in headless Chromium (the
whole show offline, three plays, with WebAssembly SIMD and without: the mean
drawing time of a frame and the slowest frame, each frame's time the best of
its plays), then build/bench/show/whole_show_bench, which times the same
frames natively. A benchmark: it reports, it never fails on a figure.

The page reads performance.now(), which a page that is not cross-origin
isolated gets in steps of 0.1 ms: the mean is good to far less than a step
over six thousand frames, the slowest frame to a step. The native benchmark
reads the thread's processor time.

Usage: bench/web_show.py [page folder, default build-web] [native build, default build]
"""
import json
import os
import re
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests/web"))
from browsers import Chromium, page_record, wait_for_state  # noqa: E402


def page_figures(page_folder):
    browser = Chromium()
    try:
        browser.open("file://" + os.path.join(page_folder, "lumen.html#bench"))
        state = wait_for_state(browser, ("done", "failed"), 600)
        record = page_record(browser)
        if state != "done":
            sys.exit("the page's benchmark did not finish: %s" % record.get("failure"))
        return record["bench"], browser.run("return navigator.userAgent")
    finally:
        browser.close()


def native_figures(build):
    output = subprocess.run([os.path.join(build, "bench/show/whole_show_bench"), "--benchmark_format=json"],
                            check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    counters = json.loads(output)["benchmarks"][0]
    return {"frames": counters["frames"], "meanMilliseconds": counters["ms_per_frame"],
            "worstMilliseconds": counters["worst_frame_ms"]}


def main():
    page_folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build-web"))
    build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(SOURCE, "build"))
    figures, agent = page_figures(page_folder)
    figures["native"] = native_figures(build)
    print(re.sub(r".*(Chrom[a-z]*/[0-9.]+).*", r"\1", agent))
    print("%-10s %7s %12s %12s %8s" % ("", "frames", "mean ms", "slowest ms", "fps"))
    for name in ("simd", "portable", "native"):
        if name not in figures:
            continue
        row = figures[name]
        print("%-10s %7d %12.3f %12.3f %8.0f" % (name, row["frames"], row["meanMilliseconds"],
                                                 row["worstMilliseconds"], 1000 / row["meanMilliseconds"]))


if __name__ == "__main__":
    main()
