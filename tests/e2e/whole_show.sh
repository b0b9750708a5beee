#!/bin/bash
# The real program under Xvfb plays the whole show and, once the song is over,
# gives the display back and exits with code 0 by itself, with no sound device
# (SDL's silent dummy output still consumes the sound in real time). Asked
# with LUMEN_FRAME_STATS=1, it writes its frame statistics as it ends.
# Usage: whole_show.sh <path to lumen>
set -u
lumen=$(readlink -f "$1")
folder=$(dirname "$lumen")
if [ ! -f "$folder/spikigbox.3ds" ]; then
    echo "no spikigbox.3ds beside $lumen"
    exit 1
fi
for tool in Xvfb timeout; do
    command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
done

source "$(dirname "${BASH_SOURCE[0]}")/servers.sh"
work=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb "$work" || exit 1
xvfb=$started_pid

start=$(date +%s)
cd "$folder" && SDL_AUDIODRIVER=dummy LUMEN_FRAME_STATS=1 timeout 240 "$lumen" </dev/null \
    2>"$work/err"
code=$?
cat "$work/err"
elapsed=$(( $(date +%s) - start ))
echo "lumen ended with exit code $code after $elapsed s"
if [ "$code" -ne 0 ]; then
    echo "expected exit code 0 at the end of the show"
    exit 1
fi
# The song's ten scheduled order positions last about 102 s.
if [ "$elapsed" -lt 90 ]; then
    echo "the show ended too early"
    exit 1
fi
if ! grep -qE '^lumen: [0-9]+ frames, flip interval ' "$work/err"; then
    echo "no frame statistics at the end of the show"
    exit 1
fi
exit 0
