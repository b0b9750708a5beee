#!/usr/bin/env bash
# The web page in headless Chromium and Firefox (tests/web/web_test.py): it
# builds the page (scripts/build-web.sh) and the native tools it is compared
# with, and runs the page's sound into a private PulseAudio null sink, which
# the tests record. Chromium is driven through Debian's chromium-driver and
# Selenium; Firefox through its own remote protocol.
# Usage: scripts/test-web.sh [unittest options, e.g. -k Exact]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

if [ -z "${LUMEN_WEB_TEST_SESSION:-}" ]; then
  # The page, built for the tests and packed as the web bundle, which is the
  # page tested.
  scripts/package.sh --web-build build-web web
  bundle=$(ls -t dist/lumen-*-web.html | head -n1)
  cmp "$bundle" build-web/lumen.html
  # The native build test.sh makes; only what the comparisons need is built
  # here: lumen too, whose build puts the model beside it, where
  # lumen-capture reads it.
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j 2 --target lumen lumen-capture xmrender align_recording
  # The browsers, their sound server and the recorder share one session of
  # their own, favoured over other work on this machine where the rights
  # allow, as the native program's load test does: the sound must keep up
  # with a busy page, not with every build on the machine.
  LUMEN_WEB_TEST_SESSION=1 exec setsid --wait "$0" "$@"
fi
echo -10 >/proc/self/autogroup 2>/dev/null || true
source tests/e2e/servers.sh

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
use_private_home "$work"
start_null_sink "$work"
pids+=("$started_pid")

# Debian's Python, where python3-selenium is installed. What the tests leave
# to look at (screenshots, the recording) stays in build-web/test-results.
rm -rf build-web/test-results
/usr/bin/python3 tests/web/web_test.py build-web build build-web/test-results "$@"
