#!/bin/bash
# The Windows build measured like bench/show_frames.sh measures the Linux
# one: lumen.exe plays the whole show under Wine inside Xvfb (640x480x24),
# with a private PulseAudio server's
# null sink as its sound device, and reports the frame statistics it writes
# with LUMEN_FRAME_STATS=1 and the CPU time of the Wine processes. A
# benchmark: it reports, it never fails on a figure.
#
# Usage: bench/show_frames_wine.sh [--busy] [--no-csmt] [--out DIR] <folder with lumen.exe and spikigbox.3ds>
#   --busy       keep both cores busy with two shell loops during the run
#   --no-csmt    turn off Wine's Direct3D command stream thread, which polls
#                for work and so costs most of a core by itself whatever the
#                program does (lumen draws through GDI, which starts no such
#                thread; the option stays for builds that drew through
#                DirectDraw)
#   --out DIR    keep the logs and the Wine prefix there (default: a temporary folder)
set -u

busy=0
csmt=1
out=""
while [ $# -gt 1 ]; do
    case "$1" in
        --busy) busy=1 ;;
        --no-csmt) csmt=0 ;;
        --out) out=$2; shift ;;
        *) echo "unknown option $1"; exit 2 ;;
    esac
    shift
done
[ $# -eq 1 ] || { echo "usage: $0 [--busy] [--no-csmt] [--out DIR] <folder with lumen.exe>"; exit 2; }
exe_dir=$(readlink -f "$1")
for file in lumen.exe spikigbox.3ds; do
    [ -f "$exe_dir/$file" ] || { echo "no $file in $exe_dir"; exit 1; }
done
source "$(dirname "${BASH_SOURCE[0]}")/measure_common.sh"
require_tools wine wineboot wineserver Xvfb pulseaudio /usr/bin/time
use_out_folder "$out"
use_private_home "$out"
use_wine_prefix "$out"
trap stop_started EXIT

start_null_sink "$out" || exit 1
pids+=($started_pid)
start_xvfb "$out" || exit 1
pids+=($started_pid)

# The prefix is made before the measured run (and kept in --out for the next).
if [ ! -d "$WINEPREFIX" ]; then
    wineboot -i >"$out/wineboot.log" 2>&1
    wineserver -w
fi
wine reg add 'HKCU\Software\Wine\Direct3D' /v csmt /t REG_DWORD /d "$csmt" /f >/dev/null 2>&1
wineserver -w

start_load "$busy"
describe_machine ", csmt $csmt"

# The Wine server's time goes with the program's: it carries every message
# and every wait.
server_cpu() {
    local pid
    pid=$(pgrep -n '^wineserver') || { echo 0; return; }
    awk '{ print ($14 + $15) / 100 }' "/proc/$pid/stat"
}
wineserver -p >/dev/null 2>&1
server_before=$(server_cpu)
(cd "$exe_dir" && LUMEN_FRAME_STATS=1 /usr/bin/time -f '%U %S %e' -o "$out/run.time" \
    timeout 300 wine lumen.exe </dev/null >"$out/run.out" 2>&1)
code=$?
server_after=$(server_cpu)
read -r user system wall < <(tail -n1 "$out/run.time")
echo "== lumen.exe under Wine: exit code $code, $wall s"
grep '^lumen: ' "$out/run.out"
awk -v u="$user" -v s="$system" -v w="$wall" -v a="$server_before" -v b="$server_after" 'BEGIN {
    printf "CPU: program user %.1f s, system %.1f s, %.1f%% of one core; wineserver %.1f s more\n",
        u, s, 100 * (u + s) / w, b - a }'
echo "logs: $out"
