#!/bin/bash
# The real program's sound as a listener hears it: the show under Xvfb at
# 640x480, its sound through a private PulseAudio null sink recorded from the
# sink's monitor, while busy loops keep both cores busy. The recording is then
# lined up against xmrender's render of the same song: where the offset
# between them moves, silence was put into the sound, and by how much. What
# was heard must agree with the program's own report of its device gaps
# (within 5 ms), and without a deliberate stop there must be none.
# Usage: load_sync.sh [options] <lumen or lumen.exe> <xmrender> <align_recording> <song.xm> [work folder]
# Options:
#   --busy N        N busy loops at the program's own priority (default 2)
#   --stop AT FOR   the whole program is stopped (SIGSTOP) AT seconds after
#                   its sound began for FOR seconds, and Escape ends it 8 s
#                   later: the gap this leaves is measured, not the whole show
# A lumen.exe runs under Wine in a fresh prefix, and only the recording is
# checked (it keeps no report).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/servers.sh"
own_session "$0" "$@"
busy=2
stop_at=""
stop_for=""
while [ $# -gt 0 ]; do
    case "$1" in
        --busy) busy=${2:?--busy wants a count}; shift 2 ;;
        --stop) stop_at=${2:?--stop wants a time}; stop_for=${3:?--stop wants a length}; shift 3 ;;
        *) break ;;
    esac
done
[ $# -ge 4 ] || { echo "usage: see the top of $0"; exit 2; }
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
start_busy_loops "$busy"
pids+=("${busy_pids[@]}")

start=$(date +%s)
(cd "$folder" && LUMEN_AUDIO_STATS=1 exec timeout 300 env -u SDL_AUDIODRIVER "${run[@]}" </dev/null) \
    >"$work/program.log" 2>&1 &
program_pid=$!
if [ -n "$stop_at" ]; then
    wait_for_playing_stream || exit 1
    sleep "$stop_at"
    # The program itself, not the timeout that started it.
    lumen_pid=$(pgrep -P "$program_pid" | head -n1)
    kill -STOP "${lumen_pid:-$program_pid}"
    sleep "$stop_for"
    kill -CONT "${lumen_pid:-$program_pid}"
    sleep 8
    xdotool key Escape
fi
wait "$program_pid"
code=$?
elapsed=$(( $(date +%s) - start ))
kill "${busy_pids[@]}" 2>/dev/null
sleep 1
kill "$recorder" 2>/dev/null
wait "$recorder" 2>/dev/null
report=$(grep '^lumen: ' "$work/program.log")
echo "$report"
echo "the program ended with exit code $code after $elapsed s; $(( $(stat -c %s "$work/recording.raw") / 4 )) frames recorded"
if [ "$code" -ne 0 ]; then
    echo "the program failed: $(cat "$work/program.log")"
    exit 1
fi
if [ -z "$stop_at" ] && [ "$elapsed" -lt 90 ]; then
    echo "the show did not play to its end"
    exit 1
fi
"$align" "$work/render.wav" "$work/recording.raw" >"$work/align.txt"
aligned=$?
cat "$work/align.txt"
summary=$(tail -n1 "$work/align.txt")
# A window across the gap a stop leaves is in no one place of the render.
if [ -z "$stop_at" ] && grep -q ' [1-9][0-9]* not found' <<<"$summary"; then
    echo "part of the recording is not in the render"
    exit 1
fi
if [ "$wine" = 1 ]; then
    exit "$aligned"
fi

# What was heard as silence against what the program reported.
heard_frames=$(sed -E 's/.*\(\+?(-?[0-9]+)\)$/\1/' <<<"$summary")
read -r gaps reported < <(sed -E 's/.* ([0-9]+) device gaps \(([0-9.]+) ms\).*/\1 \2/' <<<"$report")
[ -n "${gaps:-}" ] || { echo "no sound report"; exit 1; }
awk -v frames="$heard_frames" -v reported="$reported" -v gaps="$gaps" -v stopped="${stop_at:+1}" 'BEGIN {
    heard = frames / 44.1
    printf "silence heard %.1f ms, reported %.1f ms in %d device gaps\n", heard, reported, gaps
    if (heard - reported > 5 || reported - heard > 5) { print "the report and the recording disagree by more than 5 ms"; exit 1 }
    if (stopped == "" && (gaps > 0 || frames != 0)) { print "the sound had a gap"; exit 1 }
    if (stopped != "" && gaps < 1) { print "the stop left no gap in the report"; exit 1 }
}'
