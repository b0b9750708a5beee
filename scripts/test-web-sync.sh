#!/usr/bin/env bash
# The web page in step as a viewer sees and hears it (tests/e2e/live_sync.sh
# page ...): real Chromium and Firefox in kiosk mode under Xvfb with openbox,
# the canvas checked at 1x at 0,0, the show started with a real click, its
# word flashes timed against its recorded sound, and the page's own clock
# against what was heard. Chromium idle and with a 150 ms sound-server
# buffer, Firefox idle. The clock, the page's own part, must lie within 3 ms
# of what was heard in Chromium, 15 ms in Firefox (below); the leads are
# judged by what a browser's display allows (sync_lead --page-goal). It
# builds the page (scripts/build-web.sh) and the native tools the
# measurement needs; what each run leaves stays in build-web/live-sync/.
# Usage: scripts/test-web-sync.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

LUMEN_JOBS=${LUMEN_JOBS:-2} scripts/build-web.sh build-web
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j 2 --target sync_lead xmrender

# Each run: its name, the browser, how far (ms) the page's clock may lie from
# what was heard, and live_sync.sh's options. Firefox hands the page its
# rendered time a little late (it reaches the main thread after each of its
# audio callbacks): its clock was measured 9 ms behind the sound.
runs=(
  "chromium idle:chromium 3"
  "chromium, 150 ms server buffer:chromium 3 --server-buffer 150"
  "firefox idle:firefox 15"
)
failed=0
for run in "${runs[@]}"; do
  name=${run%%:*}
  read -r browser clock_goal options <<<"${run#*:}"
  work=build-web/live-sync/${name//[ ,]/-}
  echo "=== live sync of the page: $name"
  code=0
  # shellcheck disable=SC2086 # the options are words
  tests/e2e/live_sync.sh --page-goal --clock-goal "$clock_goal" $options page "$browser" build-web/lumen.html \
      build/tests/e2e/sync_lead build/tools/xmrender/xmrender assets/song.xm "$work" || code=$?
  if [ "$code" -eq 0 ]; then
    echo "passed: $name"
  elif [ "$code" -eq 3 ] && [ "$browser" = firefox ]; then
    # Firefox here now and then stops answering for good within a second of
    # its sound's start, whatever the page does (its content process and
    # audio threads wait on each other): not measured, and said so.
    echo "skipped: $name (Firefox stopped answering when its sound started)"
  else
    echo "FAILED: $name"
    failed=1
  fi
done
exit "$failed"
