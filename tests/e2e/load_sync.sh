#!/bin/bash
# The real program under load: the whole show under Xvfb at 640x480, its
# sound through a private PulseAudio null sink recorded from the sink's
# monitor, while two shell busy loops keep both cores busy. The recording is
# then lined up against xmrender's render of the same song: every window must
# lie at one offset, so that no gap was put into the sound and no frame lost.
# Usage: load_sync.sh <lumen or lumen.exe> <xmrender> <align_recording> <song.xm> [work folder]
# A lumen.exe runs under Wine in a fresh prefix.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/servers.sh"
own_session "$0" "$@"
program=$(readlink -f "$1")
xmrender=$(readlink -f "$2")
align=$(readlink -f "$3")
song=$(readlink -f "$4")
work=${5:-$(mktemp -d)}
mkdir -p "$work" && work=$(cd "$work" && pwd)
folder=$(dirname "$program")
[ -f "$folder/spikigbox.3ds" ] || { echo "no spikigbox.3ds beside $program"; exit 1; }
wine=0
case "$program" in *.exe) wine=1 ;; esac
require_tools Xvfb pulseaudio parec timeout || exit 1
[ "$wine" = 0 ] || require_tools wine wineboot wineserver || exit 1

pids=()
trap stop_started EXIT
start_private_servers "$work" || exit 1

"$xmrender" "$song" "$work/render.wav" >/dev/null || { echo "xmrender failed"; exit 1; }

if [ "$wine" = 1 ]; then
    make_wine_prefix "$work"
    run=(wine "$program")
else
    run=("$program")
fi

parec -d lumen_sink.monitor --format=s16le --rate=44100 --channels=2 --raw "$work/recording.raw" &
recorder=$!
pids+=($recorder)
busy_pids=()
start_busy_loops
pids+=("${busy_pids[@]}")

start=$(date +%s)
(cd "$folder" && LUMEN_AUDIO_STATS=1 timeout 300 env -u SDL_AUDIODRIVER "${run[@]}" </dev/null) \
    >"$work/program.log" 2>&1
code=$?
elapsed=$(( $(date +%s) - start ))
kill "${busy_pids[@]}" 2>/dev/null
sleep 1
kill "$recorder" 2>/dev/null
wait "$recorder" 2>/dev/null
grep '^lumen: ' "$work/program.log"
echo "the program ended with exit code $code after $elapsed s; $(( $(stat -c %s "$work/recording.raw") / 4 )) frames recorded"
if [ "$code" -ne 0 ] || [ "$elapsed" -lt 90 ]; then
    echo "the show did not play to its end"
    exit 1
fi
"$align" "$work/render.wav" "$work/recording.raw"
