#!/bin/bash
# Measures the whole show as a user sees it: the real program under Xvfb
# (640x480, SDL's silent sound output), to its end. Reports the frame
# statistics the program writes with LUMEN_FRAME_STATS=1, the process's CPU
# time, and where that time went: our own code, the presentation (SDL, Mesa,
# the X client libraries), the C library, the clock reads and the kernel.
# The split comes from a perf profile where perf can sample this machine, and
# from a second run with SDL's software renderer otherwise (--software also
# forces it). A benchmark: it reports, it never fails on a figure.
#
# Usage: bench/show_frames.sh [--busy] [--software] [--out DIR] <path to lumen>
#   --busy       keep both cores busy with two shell loops during every run
#   --software   also run once with SDL_RENDER_DRIVER=software
#   --out DIR    keep the logs and profiles there (default: a temporary folder)
set -u

busy=0
software=0
out=""
while [ $# -gt 1 ]; do
    case "$1" in
        --busy) busy=1 ;;
        --software) software=1 ;;
        --out) out=$2; shift ;;
        *) echo "unknown option $1"; exit 2 ;;
    esac
    shift
done
[ $# -eq 1 ] || { echo "usage: $0 [--busy] [--software] [--out DIR] <path to lumen>"; exit 2; }
lumen=$(readlink -f "$1")
folder=$(dirname "$lumen")
[ -f "$folder/spikigbox.3ds" ] || { echo "no spikigbox.3ds beside $lumen"; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/measure_common.sh"
require_tools Xvfb /usr/bin/time
use_out_folder "$out"
trap stop_started EXIT

# perf's software clock works inside most containers even where the hardware
# counters do not.
use_perf=0
if command -v perf >/dev/null && perf record -q -e cpu-clock -o "$out/probe.data" true >/dev/null 2>&1; then
    use_perf=1
else
    software=1
fi
rm -f "$out/probe.data"

start_xvfb "$out" || exit 1
pids+=($started_pid)
start_load "$busy"
describe_machine

# run NAME [VARIABLE=VALUE...]: the whole show once; its stderr, time and
# profile go to $out/NAME.*
run() {
    local name=$1
    shift
    local profile=()
    if [ "$use_perf" -eq 1 ] && [ "$name" = default ]; then
        profile=(perf record -q -e cpu-clock -F 997 -o "$out/$name.perf")
    fi
    (cd "$folder" && env SDL_AUDIODRIVER=dummy LUMEN_FRAME_STATS=1 LUMEN_AUDIO_STATS=1 "$@" \
        "${profile[@]}" /usr/bin/time -f '%U %S %e' -o "$out/$name.time" \
        timeout 300 "$lumen" </dev/null 2>"$out/$name.err" >/dev/null)
    local code=$?
    read -r user system wall < <(tail -n1 "$out/$name.time")
    echo
    echo "== $name run$([ $# -gt 0 ] && echo " ($*)"): exit code $code, $wall s"
    grep '^lumen: ' "$out/$name.err"
    awk -v u="$user" -v s="$system" -v w="$wall" 'BEGIN {
        printf "CPU: user %.1f s, system %.1f s, %.1f%% of one core over the run\n", u, s, 100 * (u + s) / w }'
}

# Sorts perf's per-symbol shares into the groups above; the shares are of
# the process's samples, turned into percent of one core with the run's time.
# "pacing" is the flip pacing's own cost: clock reads and sleeping calls, in
# the process and in the kernel.
split() {
    local name=$1
    read -r user system wall < <(tail -n1 "$out/$name.time")
    perf report -i "$out/$name.perf" --sort dso,sym --stdio -q 2>/dev/null >"$out/$name.symbols"
    echo "-- where the CPU went (perf, share of samples, percent of one core):"
    awk -v lumen="$(basename "$lumen")" -v cpu="$(awk -v u="$user" -v s="$system" -v w="$wall" 'BEGIN { print (u + s) / w }')" '
        NF >= 4 {
            share = $1; sub("%", "", share); object = $2; symbol = $4
            if (object == "[vdso]" || symbol ~ /clock_gettime|clock_nanosleep|nanosleep|hrtimer|GetPerformanceCounter|SDL_Delay/)
                group = "pacing (clock reads, sleeps)"
            else if (object == lumen) group = "our code (lumen)"
            else if (object ~ /^\[kernel/) group = "kernel, other"
            else if (object ~ /^libc[.-]|^libm[.-]|^libstdc/) group = "C and C++ libraries"
            else if (object ~ /^libSDL2/) group = "SDL2"
            else group = "presentation (Mesa, X, JIT code)"
            total[group] += share
        }
        END {
            for (g in total) printf "  %-36s %5.1f%% of samples, %5.2f%% of a core\n", g, total[g], total[g] * cpu
        }' "$out/$name.symbols" | sort
    echo "-- per symbol: $out/$name.symbols"
}

run default
[ "$use_perf" -eq 1 ] && split default
[ "$software" -eq 1 ] && run software SDL_RENDER_DRIVER=software
echo
echo "logs: $out"
